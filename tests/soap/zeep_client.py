"""An independent SOAP client for the web-service tests: loads the WSDL from
the address given and runs the calls named on standard input, one JSON object
a line ({"op": name, "args": {...}}), printing one JSON line per call: the
answer's elements, or the fault's code and text."""
import json
import sys

import zeep
import zeep.exceptions
import zeep.helpers


def main():
    client = zeep.Client(sys.argv[1])
    print(json.dumps({"operations": sorted(client.service._binding._operations)}), flush=True)
    for line in sys.stdin:
        call = json.loads(line)
        try:
            answer = getattr(client.service, call["op"])(**call.get("args", {}))
            print(json.dumps({"answer": zeep.helpers.serialize_object(answer, dict)}), flush=True)
        except zeep.exceptions.Fault as fault:
            print(json.dumps({"faultcode": str(fault.code), "faultstring": fault.message}), flush=True)


main()
