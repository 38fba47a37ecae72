// kelvorpw-play's output files (--wav, --sample-log, --video): written as the
// converter writes its image, under a temporary name beside the target that
// takes the target's name only when the file is whole, so that a failed run,
// a full disk or a signal leaves an existing file as it was and no half file.
#include <cerrno>

#include "playback/output_file.h"

namespace kelvorpw {

namespace {

void report(const PlayFailureSink& failures, PlayFault fault, const std::string& path, const std::string& reason = "") {
    PlayFailure f;
    f.fault = fault;
    f.path = path;
    f.reason = reason;
    failures(f);
}

}  // namespace

void playOutputFailed(PlayOutput& out, const PlayFailureSink& failures) {
    report(failures, PlayFault::outputCannotWrite, out.path, systemErrorText());
    out.failed = true;
}

bool playOutputCreate(PlayOutput& out, const std::string& path, const PlayFailureSink& failures) {
    out.path = path;
    out.writePath = path;
    out.failed = false;
    const PathKind kind = pathKind(path);
    out.replacing = kind == PathKind::regular;
    bool created = false;
    if (kind == PathKind::regular || kind == PathKind::missing) {
        // Through a link the file it names is replaced (or created), and the link stays.
        const std::string target = kind == PathKind::regular ? resolvedPath(path) : danglingLinkTarget(path);
        created = fileCreateBeside(target, out.file, out.temp);
        if (created) out.writePath = out.temp.path;
    } else {
        // A device or a FIFO (/dev/null, a pipe to a player): written where it is.
        created = fileCreate(path, out.file);
    }
    if (!created) {
        report(failures, PlayFault::outputCannotCreate, path, systemErrorText());
        out.failed = true;
        return false;
    }
    return true;
}

bool playOutputEnd(PlayOutput& out, bool keep, const PlayFailureSink& failures) {
    if (out.file.fd < 0 && out.temp.folder < 0) return !out.failed;
    bool kept = keep && !out.failed;
    if (kept && out.temp.folder >= 0 && out.file.fd >= 0 && !fileSync(out.file)) {
        report(failures, PlayFault::outputCannotWrite, out.path, systemErrorText());
        kept = false;
    }
    if (out.file.fd >= 0) fileClose(out.file);
    if (out.temp.folder < 0) return kept || !keep;  // in place: what was written stays
    if (kept && !besideCommit(out.temp)) {
        report(failures, PlayFault::outputCannotPlace, out.path, systemErrorText());
        kept = false;
    }
    if (!kept) {
        besideDiscard(out.temp);
        // Only a run that failed says so; one ended before its outputs (a
        // fault in the image before the first sample) has said why already.
        if (keep) report(failures, out.replacing ? PlayFault::outputUnchanged : PlayFault::outputNotCreated, out.path);
        return false;
    }
    return true;
}

}  // namespace kelvorpw
