#ifndef VANTREL_RECORDS_TRANSCRIPTPACKING_H
#define VANTREL_RECORDS_TRANSCRIPTPACKING_H

#include "base/Result.h"

class cpBuffer;

// A deployment's session transcript as the deployment log keeps it. The
// text repeats itself (prompts, the list's commands echoed back), so it is
// compressed before it is encrypted: a mark, then a zlib stream.

// Fails only when the compressor does; out is then left empty.
Result PackTranscript(cpBuffer& out, const cpBuffer& plain);

// The transcript as it was read from the device. A stored text that is not
// a whole packed one (rows written before transcripts were compressed) is
// the transcript itself. Fails only when memory runs out.
Result UnpackTranscript(cpBuffer& out, const cpBuffer& stored);

#endif
