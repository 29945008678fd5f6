#ifndef VANTREL_BASE_CPSERIALIZE_H
#define VANTREL_BASE_CPSERIALIZE_H

class cpBuffer;

// Every type that crosses a socket or a file packs itself into a cpBuffer and
// reads itself back. Pack replaces the buffer's whole content; Unpack reads the
// buffer's whole content and refuses short or inconsistent bytes.
class cpSerialize {
 public:
  virtual ~cpSerialize() {}
  virtual bool Pack(cpBuffer& out) const = 0;
  virtual bool Unpack(const cpBuffer& in) = 0;
};

#endif
