#ifndef VANTREL_RECORDS_TRANSCRIPTPACKING_H
#define VANTREL_RECORDS_TRANSCRIPTPACKING_H

class cpBuffer;

// A deployment's session transcript as the deployment log keeps it. The
// text repeats itself (prompts, the list's commands echoed back), so it is
// compressed before it is encrypted: a mark, then a zlib stream.

// False only when the compressor fails; out is then left empty.
[[nodiscard]] bool PackTranscript(cpBuffer& out, const cpBuffer& plain);

// The transcript as it was read from the device. A stored text that is not
// a whole packed one (rows written before transcripts were compressed) is
// the transcript itself. False only when memory runs out.
[[nodiscard]] bool UnpackTranscript(cpBuffer& out, const cpBuffer& stored);

#endif
