#ifndef VANTREL_AUTH_LOGINTHROTTLE_H
#define VANTREL_AUTH_LOGINTHROTTLE_H

#include <map>
#include <string>
#include <vector>

// Slows password guessing without ever locking an account: after a number of
// failed checks for one key (an account, a client address) every further
// check of that key is answered only after a delay that doubles with each
// failure, up to a cap. A successful check clears its keys. Keys that have not
// failed for an hour are forgotten, and the table holds at most kMaxKeys.
class LoginThrottle {
 public:
  struct Settings {
    unsigned freeFailures = 5;  // failures answered without delay (0 counts as 1)
    double baseSeconds = 1;     // the delay after the first failure beyond them
    double maxSeconds = 30;     // the cap of the delay
  };
  static constexpr size_t kMaxKeys = 100000;
  static constexpr double kForgetSeconds = 3600;

  explicit LoginThrottle(const Settings& settings) : mSettings(settings) {}

  // The longest delay, in seconds, any of the keys has earned at time now.
  double Delay(const std::vector<std::string>& keys, double now);
  void Failed(const std::vector<std::string>& keys, double now);
  void Succeeded(const std::vector<std::string>& keys);
  unsigned Failures(const std::string& key) const;

 private:
  struct Entry {
    unsigned failures = 0;
    double last = 0;
  };
  void Forget(double now);

  Settings mSettings;
  std::map<std::string, Entry> mEntries;
};

// The delay of a key with this many failures.
double ThrottleDelay(const LoginThrottle::Settings& settings, unsigned failures);

#endif
