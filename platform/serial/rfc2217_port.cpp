#include "platform/serial/rfc2217_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/line_speed.h"
#include "platform/serial/server_address.h"
#include "platform/signals.h"

namespace vl {

namespace {

using rfc2217::Command;
namespace control = rfc2217::control;
namespace modem = rfc2217::modem;

// DCD and CTS, and their changes: a notification carries the state ANDed
// with the mask, so without the change bits a DCD going off while CTS is
// off would AND to nothing and never be sent.
constexpr uint8_t kModemMask = modem::kDcd | modem::kCts | modem::kDeltaDcd | modem::kDeltaCts;

// A server answers once it has taken the bytes before the question, and may
// still hold a buffer's worth for the device then (ser2net's is 64 bytes,
// a quarter of a second at 2400 bit/s); a busy server machine is slower
// still to pass it on, and what it holds at the end is thrown away.
constexpr double kServerSlack = 1.0;

// Keepalive probes after 5 s of silence, every 2 s, 3 unanswered ending the
// connection; data unacknowledged for 10 s ends it too. A server that
// vanished without a word is a lost carrier within seconds, not hours.
void KeepAlive(int fd) {
  int on = 1, idle = 5, interval = 2, count = 3;
  unsigned timeoutMs = 10000;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof timeoutMs);
  // A key's echo must not wait for the next one.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string AddressText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return std::string(host) + " port " + std::to_string(port);
}

struct Addresses {
  addrinfo* list = nullptr;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
};

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The addresses of `a`, the name service given `seconds` (of real time: a
// resolver's wait is no wait on the door's clock). `tick` runs between
// slices of the wait, so an end signal is not held up by it.
void Resolve(const ServerAddress& a, const std::string& url, double seconds,
             const std::function<void()>& tick, Addresses& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  const std::string port = std::to_string(a.port);
  // An address needs no name service.
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  if (getaddrinfo(a.host.c_str(), port.c_str(), &numeric, &out.list) == 0) return;
  if (a.ipv6) throw Failure(failure::kBadFileName, url + ": " + a.host + " is no IPv6 address");
  // The request outlives a wait given up on, as the resolver may still
  // write to it; it is left behind then.
  struct Request {
    std::string host, port;
    addrinfo hints;
    gaicb cb;
  };
  auto* r = new Request{a.host, port, hints, {}};
  r->cb.ar_name = r->host.c_str();
  r->cb.ar_service = r->port.c_str();
  r->cb.ar_request = &r->hints;
  gaicb* list[1] = {&r->cb};
  sigevent none{};
  none.sigev_notify = SIGEV_NONE;
  int err = getaddrinfo_a(GAI_NOWAIT, list, 1, &none);
  const double end = SteadySeconds() + seconds;
  if (err == 0) {
    while ((err = gai_error(&r->cb)) == EAI_INPROGRESS) {
      double left = end - SteadySeconds();
      if (left <= 0) break;
      timespec slice{0, static_cast<long>(std::min(left, 0.1) * 1e9)};
      gai_suspend(list, 1, &slice);
      if (tick) tick();
    }
  }
  if (err == EAI_INPROGRESS) {
    if (gai_cancel(&r->cb) == EAI_CANCELED) delete r;
    throw Failure(failure::kBadFileName, url + ": no answer from the name service in " +
                                             std::to_string(static_cast<int>(seconds)) + " s for " +
                                             a.host);
  }
  if (err != 0) {
    delete r;
    throw Failure(failure::kBadFileName,
                  url + ": the name " + a.host + " does not resolve (" + gai_strerror(err) + ")");
  }
  out.list = r->cb.ar_result;
  delete r;
}

// Printable text the server sent before it hung up ("Port already in use").
std::string Said(rfc2217::Client& c) {
  std::string text;
  while (c.Waiting() > 0) {
    char b = static_cast<char>(c.Take());
    if (b >= 0x20 && b < 0x7f && text.size() < 80) text += b;
    if ((b == '\r' || b == '\n') && !text.empty() && text.back() != ' ') text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const char* ControlText(uint32_t value) {
  switch (value) {
    case control::kFlowNone:
      return "no flow control";
    case 2:
      return "XON/XOFF flow control";
    case control::kFlowHardware:
      return "RTS/CTS flow control";
    case control::kDtrAsk:
      return "a question about DTR";
    case control::kDtrOn:
      return "DTR on";
    case control::kDtrOff:
      return "DTR off";
    case control::kRtsOn:
      return "RTS on";
    case control::kRtsOff:
      return "RTS off";
    default:
      return "another control value";
  }
}

}  // namespace

Rfc2217Port::Rfc2217Port(Clock& clock, DeviceNames names)
    : clock_(clock), names_(std::move(names)) {}

Rfc2217Port::~Rfc2217Port() {
  Close();
}

void Rfc2217Port::Open(const LineSettings& line) {
  if (line.port <= 0) throw Failure(failure::kBadFileNameOrNumber);
  OpenServer(names_.ForPort(line.port), line.speed, line.handshake);
}

void Rfc2217Port::OpenServer(const std::string& url, int32_t speed, Handshake handshake) {
  Connect(url);
  Configure(speed, handshake);
}

void Rfc2217Port::Connect(const std::string& url) {
  Close();
  url_ = url;
  std::string why;
  std::optional<ServerAddress> server = ParseServerUrl(url, &why);
  if (!server) throw Failure(failure::kBadFileName, url + ": " + why);
  const double start = clock_.Monotonic();
  Addresses found;
  Resolve(
      *server, url, kConnectSeconds, [this] { SendTick(); }, found);
  int err = ETIMEDOUT;
  bool timedOut = true;
  for (addrinfo* ai = found.list; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      timedOut = false;
      continue;
    }
    int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r < 0 && errno != EINPROGRESS) {
      err = errno;
      timedOut = false;
      close(fd);
      continue;
    }
    // Small slices of the clock: one answer on a local network is
    // quicker than any slice the door would notice.
    bool done = r == 0;
    while (!done && clock_.Monotonic() - start < kConnectSeconds) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 0) > 0) {
        done = true;
        break;
      }
      clock_.Sleep(0.005);
      SendTick();
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (done && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
      address_ = AddressText(ai->ai_addr);
      Start(fd);
      break;
    }
    close(fd);
    if (!done) break;  // the time is up for every address
    err = soError ? soError : errno;
    timedOut = false;
  }
  if (fd_ < 0) {
    if (timedOut)
      throw Failure(failure::kDeviceIo,
                    url + ": no connection within " +
                        std::to_string(static_cast<int>(kConnectSeconds)) + " s",
                    ETIMEDOUT);
    // Refused: nothing listens there, or a server that takes one client
    // at a time is busy with another.
    throw Failure(err == ECONNREFUSED ? failure::kPermissionDenied : FailureFromErrno(err), url,
                  err);
  }
}

void Rfc2217Port::Attach(int fd, const std::string& url) {
  Close();
  url_ = url;
  address_ = "a connection given";
  Start(fd);
}

void Rfc2217Port::Start(int fd) {
  fd_ = fd;
  KeepAlive(fd_);
  client_ = std::make_unique<rfc2217::Client>();
  lost_.clear();
  connectedAt_ = clock_.Monotonic();
  notifiedAfter_ = -1;
  warnedAnswer_ = warnedOverrun_ = false;
  clock_.WakeOn(fd_);
  opening_ = true;
  client_->Start();
  Flush();
  if (!Await(kAnswerSeconds, [this] { return client_->Settled(); })) {
    if (fd_ < 0) ThrowEnded("while agreeing the options");
    if (client_->comPort() == rfc2217::Agreement::kAsked) {
      Reset();
      throw Failure(failure::kDeviceIo,
                    url_ + ": no Telnet answer in " +
                        std::to_string(static_cast<int>(kAnswerSeconds)) +
                        " s (ser2net without telnet(rfc2217) in its accepter, or a server"
                        " busy with another client)");
    }
  }
  if (client_->comPort() == rfc2217::Agreement::kNo) {
    Reset();
    throw Failure(failure::kDeviceIo, url_ +
                                          ": the server refuses the Com Port Control Option"
                                          " (RFC 2217): ser2net needs telnet(rfc2217) in its"
                                          " accepter");
  }
  client_->Ask(Command::kSetModemStateMask, kModemMask);
  Flush();
  if (!Await(kAnswerSeconds, [this] { return client_->modemState().has_value(); })) {
    if (fd_ < 0) ThrowEnded("before the modem state came");
    Reset();
    throw Failure(failure::kDeviceIo, url_ + ": the server never told the modem state (DCD) in " +
                                          std::to_string(static_cast<int>(kAnswerSeconds)) + " s");
  }
  opening_ = false;
}

void Rfc2217Port::Configure(int32_t speed, Handshake handshake) {
  if (!SpeedCodeFor(speed)) throw Failure(failure::kBadArgument, url_);
  opening_ = true;
  Set(Command::kSetBaudRate, static_cast<uint32_t>(speed), "the speed");
  Set(Command::kSetDataSize, 8, "the data bits");
  Set(Command::kSetParity, rfc2217::kParityNone, "the parity");
  Set(Command::kSetStopSize, rfc2217::kStopBitsOne, "the stop bits");
  Set(Command::kSetControl,
      handshake == Handshake::kHardware ? control::kFlowHardware : control::kFlowNone,
      "the flow control");
  Set(Command::kSetControl, control::kDtrOn, "DTR");
  Set(Command::kSetControl, control::kRtsOn, "RTS");
  opening_ = false;
  bps_ = speed;
  lineFreeAt_ = clock_.Monotonic();
}

void Rfc2217Port::Set(Command command, uint32_t value, const char* what) {
  if (fd_ < 0) ThrowEnded("");
  const uint32_t before = command == Command::kSetBaudRate
                              ? client_->AskBaudRate(value)
                              : client_->Ask(command, static_cast<uint8_t>(value));
  Flush();
  const rfc2217::Answer& a = client_->answer(command);
  if (!Await(kAnswerSeconds, [&] { return a.count > before; })) {
    if (fd_ < 0) ThrowEnded(std::string("when asked for ") + what);
    Reset();
    throw Failure(failure::kDeviceIo, url_ + ": no answer about " + what + " in " +
                                          std::to_string(static_cast<int>(kAnswerSeconds)) + " s");
  }
  if (a.wellFormed && a.value == value) return;
  std::string asked = std::to_string(value), answered = std::to_string(a.value);
  if (command == Command::kSetControl) {
    asked = ControlText(value);
    answered = ControlText(a.value);
  }
  if (!a.wellFormed) answered = "a malformed answer";
  Reset();
  throw Failure(failure::kBadArgument,
                url_ + ": " + what + ": asked " + asked + ", the server answered " + answered);
}

void Rfc2217Port::ThrowEnded(const std::string& what) {
  std::string said = client_ ? Said(*client_) : std::string();
  std::string why = lost_;
  Reset();
  throw Failure(failure::kPermissionDenied,
                url_ + ": " + why + (what.empty() ? "" : " " + what) +
                    (said.empty() ? "" : " (\"" + said + "\")") +
                    ": in use by another client, or not a serial port's server");
}

bool Rfc2217Port::Await(double seconds, const std::function<bool()>& done) {
  const double end = clock_.Monotonic() + seconds;
  for (;;) {
    Pump();
    if (done()) return true;
    if (fd_ < 0) return false;
    double left = end - clock_.Monotonic();
    if (left <= 0) return false;
    clock_.Idle(std::min(left, 0.05));
    if (!closing_) SendTick();
  }
}

bool Rfc2217Port::AskAndWait(Command command, uint8_t value, bool sameValue) {
  if (fd_ < 0) return false;
  const uint32_t before = client_->Ask(command, value);
  Flush();
  const rfc2217::Answer& a = client_->answer(command);
  if (Await(kAnswerSeconds, [&] { return a.count > before; })) {
    if ((!a.wellFormed || (sameValue && a.value != value)) && !warnedAnswer_) {
      warnedAnswer_ = true;
      LogEvent(url_ + ": asked " + ControlText(value) + ", the server answered " +
                   (a.wellFormed ? ControlText(a.value) : "a malformed answer"),
               LogLevel::kWarning);
    }
    return true;
  }
  if (fd_ >= 0)
    Lose("no answer in " + std::to_string(static_cast<int>(kAnswerSeconds)) + " s to " +
         (command == Command::kPurgeData ? std::string("a purge of its input")
                                         : std::string(ControlText(value))));
  return false;
}

void Rfc2217Port::Pump() {
  if (fd_ < 0) return;
  unsigned char buf[4096];
  // So much at a time: a server that floods is read in pieces, and each
  // wait between them still lets the door's steps through.
  for (int reads = 0; reads < 16 && fd_ >= 0; ++reads) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      client_->Receive(std::span(buf, static_cast<size_t>(n)));
      if (client_->modemState() && notifiedAfter_ < 0)
        notifiedAfter_ = clock_.Monotonic() - connectedAt_;
      if (!client_->broken().empty()) Lose(client_->broken());
      continue;
    }
    if (n == 0) {
      Lose("the server ended the connection");
    } else if (errno == EINTR) {
      continue;
    } else if (errno == ECONNRESET) {
      Lose("the server reset the connection");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Lose(std::string("the connection failed: ") + strerror(errno));
    }
    break;
  }
  explicit_bzero(buf, sizeof buf);
  if (client_ && client_->overrun() > 0 && !warnedOverrun_ && !opening_) {
    warnedOverrun_ = true;
    LogEvent(url_ + ": received bytes dropped, unread for want of room", LogLevel::kWarning);
  }
  Flush();
}

void Rfc2217Port::Flush() {
  while (fd_ >= 0 && !client_->Output().empty()) {
    std::span<const uint8_t> out = client_->Output();
    ssize_t n = send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client_->Sent(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Lose(std::string("the connection failed: ") + strerror(errno));
  }
}

void Rfc2217Port::SendText(std::string_view text) {
  if (fd_ < 0 || text.empty()) return;
  client_->SendData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (bps_ > 0)
    lineFreeAt_ =
        std::max(lineFreeAt_, clock_.Monotonic()) + static_cast<double>(text.size()) * 10.0 / bps_;
  for (;;) {
    Flush();
    if (fd_ < 0 || client_->Output().empty()) return;
    // A full connection: the server's line is held (CTS off) or slow.
    if (mode_ == SendMode::kDropWithoutCarrier && CarrierLost()) {
      if (fd_ >= 0) client_->Sent(client_->Output().size());
      return;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) clock_.Sleep(0.01);
    Pump();
    SendTick();
  }
}

bool Rfc2217Port::DataWaiting() {
  if (client_ && client_->Waiting() == 0) Pump();
  return client_ && client_->Waiting() > 0;
}

uint8_t Rfc2217Port::ReadByte() {
  if (!DataWaiting()) return 0;
  return client_->Take();
}

void Rfc2217Port::FlushInput() {
  if (!client_) return;
  client_->DropInput();
  AskAndWait(Command::kPurgeData, rfc2217::kPurgeReceived);
}

void Rfc2217Port::SetDtr(bool on) {
  AskAndWait(Command::kSetControl, on ? control::kDtrOn : control::kDtrOff);
}

bool Rfc2217Port::CarrierLost() {
  Pump();
  if (fd_ < 0 || !client_) return true;
  std::optional<uint8_t> state = client_->modemState();
  return !state || (*state & modem::kDcd) == 0;
}

void Rfc2217Port::Lose(const std::string& why) {
  if (fd_ < 0) return;
  lost_ = why;
  if (!opening_) LogEvent(url_ + ": " + why + ": the line is lost", LogLevel::kWarning);
  clock_.StopWakingOn(fd_);
  close(fd_);
  fd_ = -1;
}

std::string Rfc2217Port::AskSignature(double seconds) {
  if (fd_ < 0) return {};
  const uint32_t before = client_->Ask(Command::kSignature, std::span<const uint8_t>());
  Flush();
  const rfc2217::Answer& a = client_->answer(Command::kSignature);
  if (!Await(seconds, [&] { return a.count > before; })) return {};
  return client_->signature();
}

void Rfc2217Port::Close() {
  // The run's last steps are done: no step boundary here, and an end signal
  // wants the end now.
  closing_ = true;
  if (fd_ >= 0 && !opening_ && endSignal == 0 && !CarrierLost()) {
    // Sent is not delivered: the server drops what it still holds when the
    // connection ends. It has everything once it answers a question asked
    // after it, and the modem has sent it once the line has had the time.
    // The speed in use is the question every server answers (pyserial's
    // leaves the one about DTR unanswered).
    const uint32_t before = client_->AskBaudRate(0);
    Flush();
    const rfc2217::Answer& a = client_->answer(Command::kSetBaudRate);
    Await(kAnswerSeconds, [&] { return a.count > before; });
    if (fd_ >= 0 && lineFreeAt_ + kServerSlack > clock_.Monotonic()) {
      const double end = std::min(lineFreeAt_ + kServerSlack, clock_.Monotonic() + 60);
      while (fd_ >= 0 && clock_.Monotonic() < end && endSignal == 0 && !CarrierLost())
        clock_.Sleep(std::min(0.05, end - clock_.Monotonic()));
    }
  }
  Reset();
  closing_ = false;
}

void Rfc2217Port::Reset() {
  if (fd_ >= 0) {
    clock_.StopWakingOn(fd_);
    close(fd_);
  }
  fd_ = -1;
  client_.reset();
  opening_ = false;
  bps_ = 0;
}

}  // namespace vl
