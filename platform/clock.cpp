#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace vl {

namespace {
constexpr double kDay = 86400.0;
}

double RealClock::TimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(ts.tv_nsec) / 1e9;
}

double RealClock::Monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Date RealClock::Today() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

namespace {

int64_t DaysFromCivil(const Date& d) {
  using namespace std::chrono;
  const sys_days civil = year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)},
                                        day{static_cast<unsigned>(d.day)}};
  return static_cast<int64_t>(civil.time_since_epoch().count());
}

}  // namespace

int64_t Clock::UnixTime() {
  const double tod = TimeOfDay();
  return DaysFromCivil(Today()) * 86400 + static_cast<int64_t>(std::floor(tod));
}

LocalTime Clock::ToLocal(int64_t unixTime) {
  using namespace std::chrono;
  const int64_t days = unixTime >= 0 ? unixTime / 86400 : (unixTime - 86399) / 86400;
  year_month_day d{sys_days{std::chrono::days{days}}};
  return {{static_cast<int>(static_cast<unsigned>(d.month())),
           static_cast<int>(static_cast<unsigned>(d.day())), static_cast<int>(d.year())},
          static_cast<int>(unixTime - days * 86400)};
}

int64_t RealClock::UnixTime() {
  return static_cast<int64_t>(time(nullptr));
}

LocalTime RealClock::ToLocal(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  tm local{};
  localtime_r(&t, &local);
  return {{local.tm_mon + 1, local.tm_mday, local.tm_year + 1900},
          local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec};
}

void RealClock::Idle(double seconds) {
  if (seconds <= 0) return;
  std::vector<pollfd> pfds;
  for (int fd : fds_) pfds.push_back({fd, POLLIN, 0});
  int ms = static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000.0));
  // EINTR simply ends the wait: a signal is news the caller must look at.
  poll(pfds.data(), pfds.size(), ms);
}

void RealClock::Sleep(double seconds) {
  if (seconds <= 0) return;
  int ms = static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000.0));
  poll(nullptr, 0, ms);
}

void RealClock::WakeOn(int fd) {
  if (fd >= 0 && std::find(fds_.begin(), fds_.end(), fd) == fds_.end()) fds_.push_back(fd);
}

void RealClock::StopWakingOn(int fd) {
  std::erase(fds_, fd);
}

VirtualClock::VirtualClock(double timeOfDay, Date date)
    : startOfDay_(timeOfDay), startDate_(date) {}

double VirtualClock::TimeOfDay() {
  return std::fmod(startOfDay_ + now_, kDay);
}

Date VirtualClock::Today() {
  using namespace std::chrono;
  auto days = static_cast<int>(std::floor((startOfDay_ + now_) / kDay));
  sys_days start =
      year_month_day{year{startDate_.year}, month{static_cast<unsigned>(startDate_.month)},
                     day{static_cast<unsigned>(startDate_.day)}};
  year_month_day d{start + std::chrono::days{days}};
  return {static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day())), static_cast<int>(d.year())};
}

int64_t VirtualClock::UnixTime() {
  // One reading of the clock, where Today() and TimeOfDay() apart could
  // straddle midnight.
  return DaysFromCivil(startDate_) * 86400 + static_cast<int64_t>(std::floor(startOfDay_ + now_));
}

void VirtualClock::Schedule(double delay, std::function<void()> action) {
  events_.emplace(std::make_pair(now_ + std::max(0.0, delay), seq_++), std::move(action));
}

void VirtualClock::RunDue() {
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    auto action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    action();
  }
}

void VirtualClock::Advance(double seconds) {
  double end = now_ + std::max(0.0, seconds);
  while (!events_.empty() && events_.begin()->first.first <= end) {
    now_ = std::max(now_, events_.begin()->first.first);
    RunDue();
  }
  now_ = end;
  RunDue();
}

void VirtualClock::Idle(double seconds) {
  ++idleCalls_;
  double before = now_;
  if (!events_.empty() && events_.begin()->first.first <= now_) {
    RunDue();
    return;
  }
  double target = now_ + std::max(0.0, seconds);
  if (!events_.empty()) target = std::min(target, events_.begin()->first.first);
  // A zero-length idle still lets a little time pass, so a poll loop always
  // makes progress on the virtual clock.
  if (target <= now_) target = now_ + 0.001;
  now_ = target;
  RunDue();
  idled_ += now_ - before;
}

}  // namespace vl
