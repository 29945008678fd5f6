#ifndef VANTREL_TESTS_SOAP_SOAPTEST_H
#define VANTREL_TESTS_SOAP_SOAPTEST_H

#include <string>

// The text times over: the deep, wide and long requests of the tests.
inline std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A SOAP 1.1 envelope around the text, its prefix "e".
inline std::string Envelope(const std::string& inside) {
  return "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'>" + inside + "</e:Envelope>";
}

#endif
