#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/OfflineProgram.h"
#include "fuzz/SoapAnswer.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "web/Request.h"

// Past the envelope, each operation reads its own arguments from any caller:
// list ids, positions, whole lists and entries, search criteria, history
// ranges, the names of the objects asked about. Every operation runs here
// without its access check, so that any request reaches its argument reading;
// no database answers, so a request that is read through ends in a fault of
// its own. Each must be answered with one envelope holding the response or
// one fault, without reading outside the request.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DOMSupport::InitializeLibrary();
  UseOfflineProgram();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  WSDLBuilder b;
  size_t count = 0;
  const WebServiceOperation* rows = WebServiceOperations(count);
  for (size_t i = 0; i < count; ++i) b.Push(rows[i].create());
  std::string out;
  static OwnRequest own;
  if (!b.ProcessRequest(own.request, out, text)) __builtin_trap();
  CheckSoapAnswer(out, b);
  return 0;
}
