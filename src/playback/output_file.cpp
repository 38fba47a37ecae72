// kelvorpw-play's output files (--wav, --sample-log, --video): written as the
// converter writes its image, under a temporary name beside the target that
// takes the target's name only when the file is whole, so that a failed run,
// a full disk or a signal leaves an existing file as it was and no half file.
#include <cerrno>

#include "playback/output_file.h"

namespace kelvorpw {

int playOutputCreate(PlayOutput& out, const std::string& path) {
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
        consoleError("kelvorpw-play: cannot create %s (%s)\n", path.c_str(), systemErrorText().c_str());
        out.failed = true;
        return -1;
    }
    return 0;
}

int playOutputEnd(PlayOutput& out, bool keep) {
    if (out.file.fd < 0 && out.temp.folder < 0) return out.failed ? -1 : 0;
    bool kept = keep && !out.failed;
    if (kept && out.temp.folder >= 0 && out.file.fd >= 0 && !fileSync(out.file)) {
        consoleError("kelvorpw-play: cannot write %s (%s)\n", out.path.c_str(), systemErrorText().c_str());
        kept = false;
    }
    if (out.file.fd >= 0) fileClose(out.file);
    if (out.temp.folder < 0) return kept || !keep ? 0 : -1;  // in place: what was written stays
    if (kept && !besideCommit(out.temp)) {
        consoleError("kelvorpw-play: cannot put %s in place (%s)\n", out.path.c_str(), systemErrorText().c_str());
        kept = false;
    }
    if (!kept) {
        besideDiscard(out.temp);
        // Only a run that failed says so; one ended before its outputs (a
        // fault in the image before the first sample) has said why already.
        if (keep)
            consoleError("kelvorpw-play: %s %s\n", out.path.c_str(), out.replacing ? "is unchanged" : "was not created");
        return -1;
    }
    return 0;
}

}  // namespace kelvorpw
