// Which device a COM port is. The sysop names one per port in the settings
// file (com1 = /dev/ttyACM0) or the environment (VOUCHLINE_COM1, which
// wins), read once at start; a port left unnamed is the PC's, /dev/ttyS<n-1>.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vl {

class Settings;

class DeviceNames {
 public:
  // com1 .. com8 as set (in the file or the environment), and VOUCHLINE_COM<n>
  // for every higher n the environment names (an empty value names nothing).
  static DeviceNames FromSettings(const Settings& settings);
  // `origin` says where the name came from ("/etc/vouchline.conf:2"); by
  // default the port's environment variable.
  void Name(int port, std::string device, std::string origin = {});
  std::string ForPort(int port) const;
  bool Named(int port) const { return named_.count(port) != 0; }
  // Where the port's name came from; "" for a port left unnamed.
  std::string Origin(int port) const;

 private:
  struct Entry {
    std::string device;
    std::string origin;
  };
  std::map<int, Entry> named_;
};

// "COM3" (any case) as 3; 0 for anything else.
int ComNumber(const std::string& word);

// The device a name leads to, symlinks followed (/dev/serial/by-id/... to
// /dev/ttyACM0). Throws the open's failure for a name that leads nowhere.
std::string ResolveDevice(const std::string& name);

// Every name on the way from `name` to its device, each of which another
// program may have been given and locks: `name`, each link it leads
// through (/dev/modem, then /dev/serial/by-id/...), and last the device
// itself, symlinks resolved. Throws as ResolveDevice does.
std::vector<std::string> NamesToDevice(const std::string& name);

}  // namespace vl
