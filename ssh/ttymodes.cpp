#include "ssh/ttymodes.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/buffer.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/packet.h"

namespace ssh {

namespace {

const int TTY_OP_END = 0;
const int TTY_OP_ISPEED_PROTO2 = 128;
const int TTY_OP_OSPEED_PROTO2 = 129;
const int TTY_OP_ISPEED_PROTO1 = 192;
const int TTY_OP_OSPEED_PROTO1 = 193;

struct SpeedRow {
  speed_t speed;
  int baud;
};

const SpeedRow kSpeeds[] = {
    {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},    {B150, 150},
    {B200, 200},     {B300, 300},     {B600, 600},       {B1200, 1200},     {B1800, 1800},  {B2400, 2400},
    {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
    {B230400, 230400},
};

// A special character: the index in c_cc, or -1 where this terminal
// interface has no such character (it is then sent as disabled).
struct CharMode {
  int opcode;
  int index;
};

#ifndef VDSUSP
#define VDSUSP -1
#endif
#ifndef VSWTCH
#define VSWTCH VSWTC
#endif

const CharMode kChars[] = {
    {1, VINTR},     {2, VQUIT},  {3, VERASE}, {4, VKILL},      {5, VEOF},      {6, VEOL},     {7, VEOL2},
    {8, VSTART},    {9, VSTOP},  {10, VSUSP}, {11, VDSUSP},    {12, VREPRINT}, {13, VWERASE}, {14, VLNEXT},
    {16, VSWTCH},   {18, VDISCARD},
};

enum Field { kInput, kLocal, kOutput, kControl };

struct FlagMode {
  int opcode;
  Field field;
  tcflag_t mask;
};

const FlagMode kFlags[] = {
    {30, kInput, IGNPAR},   {31, kInput, PARMRK},   {32, kInput, INPCK},    {33, kInput, ISTRIP},
    {34, kInput, INLCR},    {35, kInput, IGNCR},    {36, kInput, ICRNL},    {37, kInput, IUCLC},
    {38, kInput, IXON},     {39, kInput, IXANY},    {40, kInput, IXOFF},    {41, kInput, IMAXBEL},
    {50, kLocal, ISIG},     {51, kLocal, ICANON},   {52, kLocal, XCASE},    {53, kLocal, ECHO},
    {54, kLocal, ECHOE},    {55, kLocal, ECHOK},    {56, kLocal, ECHONL},   {57, kLocal, NOFLSH},
    {58, kLocal, TOSTOP},   {59, kLocal, IEXTEN},   {60, kLocal, ECHOCTL},  {61, kLocal, ECHOKE},
    {62, kLocal, PENDIN},   {70, kOutput, OPOST},   {71, kOutput, OLCUC},   {72, kOutput, ONLCR},
    {73, kOutput, OCRNL},   {74, kOutput, ONOCR},   {75, kOutput, ONLRET},  {90, kControl, CS7},
    {91, kControl, CS8},    {92, kControl, PARENB}, {93, kControl, PARODD},
};

tcflag_t* flag_field(struct termios* tio, Field field) {
  switch (field) {
    case kInput: return &tio->c_iflag;
    case kLocal: return &tio->c_lflag;
    case kOutput: return &tio->c_oflag;
    case kControl: return &tio->c_cflag;
  }
  return nullptr;
}

unsigned encode_special_char(int index, const struct termios* tio) {
  if (index < 0) return 255;
  unsigned value = tio->c_cc[index] & 0xff;
  return value == 0 ? 255 : value;
}

cc_t decode_special_char(unsigned value) { return value == 255 ? 0 : static_cast<cc_t>(value & 0xff); }

// A mode's argument: four bytes under protocol 2, one byte under protocol 1.
void put_arg(Buffer* buffer, uint32_t value) {
  if (compat20)
    buffer_put_int(buffer, value);
  else
    buffer_put_char(buffer, static_cast<int>(value));
}

void encode_modes(Buffer* buffer, const struct termios* tio) {
  buffer_put_char(buffer, compat20 ? TTY_OP_OSPEED_PROTO2 : TTY_OP_OSPEED_PROTO1);
  int baud = baud_from_speed(cfgetospeed(tio));
  debug3("tty_make_modes: ospeed %d", baud);
  buffer_put_int(buffer, static_cast<uint32_t>(baud));
  buffer_put_char(buffer, compat20 ? TTY_OP_ISPEED_PROTO2 : TTY_OP_ISPEED_PROTO1);
  baud = baud_from_speed(cfgetispeed(tio));
  debug3("tty_make_modes: ispeed %d", baud);
  buffer_put_int(buffer, static_cast<uint32_t>(baud));
  for (const CharMode& mode : kChars) {
    debug3("tty_make_modes: %d %d", mode.opcode, mode.index < 0 ? 0 : tio->c_cc[mode.index]);
    buffer_put_char(buffer, mode.opcode);
    put_arg(buffer, encode_special_char(mode.index, tio));
  }
  for (const FlagMode& mode : kFlags) {
    struct termios copy = *tio;
    int on = (*flag_field(&copy, mode.field) & mode.mask) != 0;
    debug3("tty_make_modes: %d %d", mode.opcode, on);
    buffer_put_char(buffer, mode.opcode);
    put_arg(buffer, static_cast<uint32_t>(on));
  }
}

struct termios gSavedModes;
int gRawModeOn = 0;

}  // namespace

int baud_from_speed(speed_t speed) {
  for (const SpeedRow& row : kSpeeds)
    if (row.speed == speed) return row.baud;
  return 9600;
}

speed_t speed_from_baud(int baud) {
  for (const SpeedRow& row : kSpeeds)
    if (row.baud == baud) return row.speed;
  return B9600;
}

void tty_make_modes(int fd, const struct termios* tiop) {
  Buffer buffer;
  buffer_init(&buffer);
  struct termios tio;
  bool readable = true;
  if (tiop == nullptr) {
    if (tcgetattr(fd, &tio) == -1) {
      logit("tcgetattr: %.100s", strerror(errno));
      readable = false;
    }
  } else {
    tio = *tiop;
  }
  if (readable) encode_modes(&buffer, &tio);
  buffer_put_char(&buffer, TTY_OP_END);
  if (compat20)
    packet_put_string(buffer_ptr(&buffer), buffer_len(&buffer));
  else
    packet_put_raw(buffer_ptr(&buffer), buffer_len(&buffer));
  buffer_free(&buffer);
}

namespace {

// Applies one mode of the table to tio; false for an opcode outside it.
bool apply_known_mode(int opcode, uint32_t arg, struct termios* tio) {
  for (const CharMode& mode : kChars) {
    if (mode.opcode != opcode) continue;
    if (mode.index >= 0) tio->c_cc[mode.index] = decode_special_char(arg);
    debug3("tty_parse_modes: %d %d", opcode, mode.index >= 0 ? tio->c_cc[mode.index] : 0);
    return true;
  }
  for (const FlagMode& mode : kFlags) {
    if (mode.opcode != opcode) continue;
    tcflag_t* field = flag_field(tio, mode.field);
    if (arg)
      *field |= mode.mask;
    else
      *field &= ~mode.mask;
    debug3("tty_parse_modes: %d %d", opcode, (*field & mode.mask) != 0);
    return true;
  }
  return false;
}

uint32_t get_arg(int* count) {
  if (compat20) {
    *count += 4;
    return packet_get_int();
  }
  *count += 1;
  return packet_get_char();
}

// Skips an unknown opcode's argument; false when its size is unknown.
bool skip_unknown(int opcode, int* count) {
  debug("Ignoring unsupported tty mode opcode %d (0x%x)", opcode, opcode);
  if (compat20 ? (opcode >= 1 && opcode < 160) : (opcode >= 1 && opcode < 128)) {
    get_arg(count);
    return true;
  }
  if (!compat20 && opcode >= 128 && opcode < 160) {
    *count += 4;
    packet_get_int();
    return true;
  }
  logit("parse_tty_modes: unknown opcode %d", opcode);
  return false;
}

void parse_speed(int opcode, bool readable, struct termios* tio, int* count) {
  bool input = opcode == TTY_OP_ISPEED_PROTO2 || opcode == TTY_OP_ISPEED_PROTO1;
  *count += 4;
  int baud = static_cast<int>(packet_get_int());
  debug3(input ? "tty_parse_modes: ispeed %d" : "tty_parse_modes: ospeed %d", baud);
  if (!readable) return;
  int result = input ? cfsetispeed(tio, speed_from_baud(baud)) : cfsetospeed(tio, speed_from_baud(baud));
  if (result == -1) error(input ? "cfsetispeed failed for %d" : "cfsetospeed failed for %d", baud);
}

}  // namespace

void tty_parse_modes(int fd, int* length) {
  if (compat20) {
    *length = static_cast<int>(packet_get_int());
    debug3("tty_parse_modes: SSH2 n_bytes %d", *length);
    if (*length == 0) return;
  }
  struct termios tio;
  bool readable = true;
  if (tcgetattr(fd, &tio) == -1) {
    logit("tcgetattr: %.100s", strerror(errno));
    readable = false;
  }
  int count = 0;
  for (;;) {
    count++;
    int opcode = static_cast<int>(packet_get_char());
    if (opcode == TTY_OP_END) break;
    if (opcode == TTY_OP_ISPEED_PROTO2 || opcode == TTY_OP_ISPEED_PROTO1 || opcode == TTY_OP_OSPEED_PROTO2 ||
        opcode == TTY_OP_OSPEED_PROTO1) {
      parse_speed(opcode, readable, &tio, &count);
      continue;
    }
    bool known = false;
    for (const CharMode& mode : kChars) known = known || mode.opcode == opcode;
    for (const FlagMode& mode : kFlags) known = known || mode.opcode == opcode;
    if (known) {
      apply_known_mode(opcode, get_arg(&count), &tio);
    } else if (!skip_unknown(opcode, &count)) {
      break;
    }
  }
  if (*length != count) {
    logit("parse_tty_modes: n_bytes_ptr != n_bytes: %d %d", *length, count);
    *length = count;
    return;
  }
  if (!readable) return;
  if (tcsetattr(fd, TCSANOW, &tio) == -1) logit("Setting tty modes failed: %.100s", strerror(errno));
}

void enter_raw_mode() {
  struct termios tio;
  if (tcgetattr(fileno(stdin), &tio) == -1) return;
  gSavedModes = tio;
  tio.c_iflag |= IGNPAR;
  tio.c_iflag &= ~(ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF);
  tio.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  tio.c_oflag &= ~OPOST;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fileno(stdin), TCSADRAIN, &tio) == -1)
    perror("tcsetattr");
  else
    gRawModeOn = 1;
}

void leave_raw_mode() {
  if (!gRawModeOn) return;
  if (tcsetattr(fileno(stdin), TCSADRAIN, &gSavedModes) == -1)
    perror("tcsetattr");
  else
    gRawModeOn = 0;
}

struct termios get_saved_tio() { return gSavedModes; }

}  // namespace ssh
