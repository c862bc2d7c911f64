// The engine's clock check: a change of the wall clock or the zone against the monotonic
// clock and the store's reference, recorded until accepted.
#include "component/engine.h"

#include <cstring>
#include <vector>

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

void Engine::RebaseClock() {
  baseWall_ = env_.clock->Now();
  baseMonotonicMs_ = env_.clockSense ? env_.clockSense->MonotonicMilliseconds() : 0;
  baseZone_ = env_.clockSense ? env_.clockSense->TimeZone() : TimeZoneState();
  clockBased_ = true;
}

// A zone as the clock check trusted it. Stores made before zones had ids kept only the
// standard bias (`zone_bias`, and the last 4 bytes of a 20-byte `clock_reference`): such a mark
// is compared by that alone, as then.
struct ZoneMark {
  int32_t standardBias = 0;
  bool hasId = false;  // the id and the bias in force are known
  int32_t bias = 0;
  std::string id;
};

namespace {
ZoneMark MarkOf(const TimeZoneState& zone) {
  return {zone.standardBiasMinutes, !zone.id.empty(), zone.biasMinutes, zone.id};
}

// Whether local time moved with the zone since `then`, and by how many minutes forward. A new
// zone moves it when its bias in force differs from the one trusted (kept up to date at the
// old zone's own transitions, below); the same zone at another bias is its own daylight-saving
// transition, which moves nothing that a parent set. Without ids on both sides only a new
// standard bias tells.
bool ZoneMoved(const ZoneMark& then, const TimeZoneState& now, int32_t* forwardMinutes) {
  const bool byId = then.hasId && !now.id.empty();
  const int32_t before = byId ? then.bias : then.standardBias;
  const int32_t after = byId ? now.biasMinutes : now.standardBiasMinutes;
  const bool moved = before != after && (!byId || then.id != now.id);
  *forwardMinutes = moved ? before - after : 0;  // local time = UTC - bias
  return moved;
}

// The zone's id and bias in force after its standard bias (int32s, little-endian, then the id).
void PutZoneTail(std::string* out, const TimeZoneState& zone) {
  PutLe(out, static_cast<uint32_t>(zone.biasMinutes), 4);
  out->append(zone.id);
}

void GetZoneTail(const std::string& in, size_t offset, ZoneMark* mark) {
  if (in.size() < offset + 4) return;
  mark->bias = static_cast<int32_t>(GetLe(in, offset, 4));
  mark->id = in.substr(offset + 4);
  mark->hasId = !mark->id.empty();
}

std::string EncodeZone(const TimeZoneState& zone) {
  std::string out;
  PutLe(&out, static_cast<uint32_t>(zone.standardBiasMinutes), 4);
  PutZoneTail(&out, zone);
  return out;
}

// Where the wall clock should be: a wall clock trusted at a monotonic reading, with the zone
// then (int64, int64, the standard bias as int32, little-endian; then the zone's tail).
std::string EncodeReference(int64_t wall, int64_t monotonicMs, const TimeZoneState& zone) {
  std::string out;
  PutLe(&out, static_cast<uint64_t>(wall), 8);
  PutLe(&out, static_cast<uint64_t>(monotonicMs), 8);
  out += EncodeZone(zone);
  return out;
}

// True when the clock now is within the tolerance of where the reference puts it, in a zone
// that has not moved local time since. A monotonic clock below the reference's started again
// (a reboot): no judgement, the answer is false. A reference from an earlier boot whose
// monotonic clock has since been passed puts the clock earlier than it really is, which also
// fails the test unless the clock was set to exactly that.
bool AgreesWithReference(const std::string& stored, int64_t wall, int64_t monotonicMs,
                         const TimeZoneState& zone) {
  if (stored.size() < 20 || (stored.size() > 20 && stored.size() < 24)) return false;
  const int64_t referenceWall = static_cast<int64_t>(GetLe(stored, 0, 8));
  const int64_t referenceMonotonicMs = static_cast<int64_t>(GetLe(stored, 8, 8));
  ZoneMark then;
  then.standardBias = static_cast<int32_t>(GetLe(stored, 16, 4));
  GetZoneTail(stored, 20, &then);
  int32_t forward = 0;
  if (monotonicMs < referenceMonotonicMs || ZoneMoved(then, zone, &forward)) return false;
  const int64_t driftMs = (wall - referenceWall) * 1000 - (monotonicMs - referenceMonotonicMs);
  return driftMs <= kClockToleranceSeconds * 1000 && driftMs >= -kClockToleranceSeconds * 1000;
}

constexpr int64_t kNoZone = INT64_MIN;
}  // namespace

HResult Engine::RecordClockChange(int32_t status, int64_t expectedWall, int64_t actualWall) {
  VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", status));
  return StoreSettingBlob("clock_change", EncodeClockChange(status, expectedWall, actualWall));
}

HResult Engine::MarkClockChangeDays(std::initializer_list<int64_t> walls) {
  std::vector<int32_t> ids;
  VARDEL_RETURN_IF_FAILED(ListAccounts(&ids));
  std::vector<int64_t> days;
  for (int64_t wall : walls) {
    const SysTime local = env_.clock->FromSeconds(wall);
    const int64_t day = DayNumber(local.year, local.month, local.day);
    if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
  }
  // The clock is the computer's: the change is on the days of every account the store keeps.
  for (int32_t id : ids) {
    for (int64_t day : days) {
      Statement u;
      VARDEL_RETURN_IF_FAILED(store_.Prepare(
          "INSERT INTO usage(account_id, day, minutes, seal, clock_change) VALUES(?, ?, 0, ?, 1)"
          " ON CONFLICT(account_id, day) DO UPDATE SET clock_change = 1",
          &u));
      u.Bind(0, id).Bind(1, day).Bind(2, UsageSeal(id, day, 0));
      VARDEL_RETURN_IF_FAILED(u.Run());
    }
  }
  return kSOk;
}

// The zone last trusted: `zone` (id and bias in force) when it belongs to the standard bias in
// `zone_bias`, else `zone_bias` alone (a store from before ids, or one an older build marked
// since). `found` is false when neither was ever written.
HResult Engine::ReadZoneMark(bool* found, ZoneMark* mark) {
  int64_t standard = kNoZone;
  VARDEL_RETURN_IF_FAILED(ReadSetting("zone_bias", kNoZone, &standard));
  std::string zone;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("zone", &zone));
  *found = standard != kNoZone;
  if (!*found) return kSOk;
  *mark = ZoneMark();
  mark->standardBias = static_cast<int32_t>(standard);
  if (zone.size() >= 8 && static_cast<int32_t>(GetLe(zone, 0, 4)) == mark->standardBias) {
    GetZoneTail(zone, 4, mark);
  }
  return kSOk;
}

// Makes a zone the one trusted. `zone_bias` keeps its meaning (the standard bias) for the
// stores' older readers.
HResult Engine::StoreZoneMark(const TimeZoneState& zone) {
  VARDEL_RETURN_IF_FAILED(StoreSetting("zone_bias", zone.standardBiasMinutes));
  return StoreSettingBlob("zone", EncodeZone(zone));
}

HResult Engine::ReconcileClockStatus(bool againstStore, int32_t change, int32_t* status) {
  const int64_t wall = env_.clock->Now();
  ClockSense* sense = env_.clockSense;
  const int64_t monotonicMs = sense ? sense->MonotonicMilliseconds() : 0;
  // Where this instance's baseline puts the wall clock, from the same monotonic reading as the
  // reference below takes (the wait for the lock may have been long).
  const int64_t expectedWall = baseWall_ + (monotonicMs - baseMonotonicMs_) / 1000;
  const TimeZoneState zone = sense ? sense->TimeZone() : TimeZoneState();
  int64_t stored = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("clock_status", 0, &stored));
  std::string reference;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("clock_reference", &reference));
  const bool agrees = sense && AgreesWithReference(reference, wall, monotonicMs, zone);
  if (stored != 0 && agrees) {
    // The clock is back where the monotonic clock puts it (the runtime set it back after a
    // change, or someone corrected it): the recorded change no longer describes this clock,
    // and the last recorded time, raised while it was wrong, is now.
    VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", 0));
    VARDEL_RETURN_IF_FAILED(StoreSetting("wall_high_water", wall));
    stored = 0;
  }
  bool marked = false;
  ZoneMark mark;
  if (sense) VARDEL_RETURN_IF_FAILED(ReadZoneMark(&marked, &mark));
  if (stored == 0 && againstStore) {
    int64_t highWater = 0;
    VARDEL_RETURN_IF_FAILED(ReadSetting("wall_high_water", 0, &highWater));
    int32_t forward = 0;
    // Found against the store, the change is marked on the day the clock shows now; when it
    // happened is not known.
    if (wall < highWater - kClockToleranceSeconds) {
      stored = -1;
      VARDEL_RETURN_IF_FAILED(RecordClockChange(-1, highWater, wall));
      VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall}));
    } else if (sense && marked && ZoneMoved(mark, zone, &forward)) {
      // The zone moved local time since it was last trusted.
      stored = forward > 0 ? 1 : -1;
      VARDEL_RETURN_IF_FAILED(RecordClockChange(static_cast<int32_t>(stored), wall, wall));
      VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall}));
    }
  }
  // A change this instance saw against its own baseline is recorded unless the clock agrees
  // with the reference, which an acceptance made meanwhile (by another instance) has moved:
  // the acceptance wins over a late notice of the runtime's own SetLocalTime calls.
  if (change != 0 && stored == 0 && !agrees) {
    stored = change;
    VARDEL_RETURN_IF_FAILED(RecordClockChange(change, expectedWall, wall));
    // Marked on the day the clock shows now, where the minutes counted next go, and on the day
    // the monotonic clock puts now, when the change was made.
    VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall, expectedWall}));
    VARDEL_RETURN_IF_FAILED(StoreSettingBlob(
        "clock_reference", EncodeReference(expectedWall, monotonicMs, baseZone_)));
  }
  // With no change standing the zone now is the one trusted, so that the next comparison
  // starts from its bias in force now: after the zone's own transition, or after a new zone
  // that did not move local time (Brisbane for Sydney in winter, whose transition in October
  // is then Sydney's own).
  if (stored == 0 && sense &&
      (!marked || mark.standardBias != zone.standardBiasMinutes ||
       mark.bias != zone.biasMinutes || mark.id != zone.id)) {
    VARDEL_RETURN_IF_FAILED(StoreZoneMark(zone));
  }
  *status = static_cast<int32_t>(stored);
  return kSOk;
}

HResult Engine::GetClockStatus(int32_t* status) {
  if (!status) return kEInvalidArg;
  if (!env_.clockSense) return kENotImpl;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  const bool first = !clockBased_;
  int32_t change = 0;
  bool zoneFollows = false;
  TimeZoneState zone;
  if (!first) {
    const int64_t wall = env_.clock->Now();
    const int64_t mono = env_.clockSense->MonotonicMilliseconds();
    zone = env_.clockSense->TimeZone();
    const int64_t driftMs = (wall - baseWall_) * 1000 - (mono - baseMonotonicMs_);
    const bool jumped = driftMs > kClockToleranceSeconds * 1000 ||
                        driftMs < -kClockToleranceSeconds * 1000;
    int32_t forwardMinutes = 0;
    const bool zoneMoved = ZoneMoved(MarkOf(baseZone_), zone, &forwardMinutes);
    if (jumped || zoneMoved) {
      // Local time moved by the drift plus what the zone moved it.
      const int64_t localMoveMs = driftMs + static_cast<int64_t>(forwardMinutes) * 60000;
      change = localMoveMs < 0 ? -1 : 1;
    } else {
      // The zone's own transition, or a new zone at the same bias in force: the store's mark
      // follows it (a rare write), so that a start after the next change compares with it.
      zoneFollows = zone != baseZone_;
    }
  }
  // Without a change and with none pending the call touches no store. A pending change is
  // read again each time: another instance may have accepted it, or the clock may be back.
  if (first || change != 0 || clockStatus_ != 0 || zoneFollows) {
    int32_t stored = 0;
    Transaction tx(&store_);
    VARDEL_RETURN_IF_FAILED(tx.Begin());
    VARDEL_RETURN_IF_FAILED(ReconcileClockStatus(first, change, &stored));
    VARDEL_RETURN_IF_FAILED(tx.Commit());
    if (first || change != 0) RebaseClock();
    clockStatus_ = stored;
  }
  if (zoneFollows) baseZone_ = zone;
  if (clockStatus_ != 0) answeredChange_ = true;
  *status = clockStatus_;
  return kSOk;
}

HResult Engine::AcceptInTransaction() {
  const int64_t wall = env_.clock->Now();
  VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", 0));
  // The clock as it is now is the new reference, for the offline check and for notices of
  // this change that arrive late.
  VARDEL_RETURN_IF_FAILED(StoreSetting("wall_high_water", wall));
  if (ClockSense* sense = env_.clockSense) {
    const TimeZoneState zone = sense->TimeZone();
    VARDEL_RETURN_IF_FAILED(StoreSettingBlob(
        "clock_reference", EncodeReference(wall, sense->MonotonicMilliseconds(), zone)));
    VARDEL_RETURN_IF_FAILED(StoreZoneMark(zone));
  }
  return kSOk;
}

HResult Engine::AcceptClockChange(int32_t accountId) {
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  return AcceptClockChangeNow();
}

HResult Engine::AcceptClockChangeNow() {
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AcceptInTransaction());
  VARDEL_RETURN_IF_FAILED(tx.Commit());
  clockStatus_ = 0;
  answeredChange_ = false;
  RebaseClock();
  return kSOk;
}

HResult Engine::GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) {
  if (!record) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  std::string bytes;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("clock_change", &bytes));
  policy::ClockChangeRecord r;
  std::memcpy(r.bytes.data(), bytes.data(), bytes.size() < 20 ? bytes.size() : 20);
  *record = r;
  return kSOk;
}

}  // namespace vardel::component
