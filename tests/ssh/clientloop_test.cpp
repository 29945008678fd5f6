#include "ssh/clientloop.h"

#include <gtest/gtest.h>

#include <string>

#include "ssh/buffer.h"
#include "ssh/ttymodes.h"

namespace {

std::string Take(ssh::Buffer* buffer) {
  std::string text(static_cast<char*>(ssh::buffer_ptr(buffer)), ssh::buffer_len(buffer));
  ssh::buffer_clear(buffer);
  return text;
}

TEST(ClientEscapes, OnlyAnEscapeAtTheStartOfALineIsACommand) {
  struct Case {
    const char* typed;
    const char* sent;
    const char* shown;
    int result;  // -1: the loop stops reading
  } cases[] = {
      {"~.", "", "~.\r\n", -1},
      {"ls\n~.", "ls\n", "~.\r\n", -1},
      {"a~.", "a~.", "", 3},
      {"~~", "~", "", 1},
      {"~x", "~x", "", 2},
      {"x\r~~y", "x\r~y", "", 4},
  };
  for (const Case& c : cases) {
    ssh::client_escape_reset('~');
    ssh::Buffer in, out, err;
    ssh::buffer_init(&in);
    ssh::buffer_init(&out);
    ssh::buffer_init(&err);
    std::string typed = c.typed;
    EXPECT_EQ(c.result, ssh::handle_escapes(&in, &out, &err, typed.data(), static_cast<int>(typed.size()))) << c.typed;
    EXPECT_EQ(c.sent, Take(&in)) << c.typed;
    EXPECT_EQ(c.shown, Take(&err)) << c.typed;
    ssh::buffer_free(&in);
    ssh::buffer_free(&out);
    ssh::buffer_free(&err);
  }
}

TEST(TerminalSpeeds, BaudRatesAndSpeedCodesMapBothWaysWithNineSixHundredForTheRest) {
  struct Case {
    speed_t speed;
    int baud;
  } cases[] = {{B0, 0}, {B300, 300}, {B9600, 9600}, {B38400, 38400}, {B115200, 115200}, {B230400, 230400}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.baud, ssh::baud_from_speed(c.speed));
    EXPECT_EQ(c.speed, ssh::speed_from_baud(c.baud));
  }
  EXPECT_EQ(B9600, ssh::speed_from_baud(12345));
  EXPECT_EQ(9600, ssh::baud_from_speed(static_cast<speed_t>(0777777)));
}

}  // namespace
