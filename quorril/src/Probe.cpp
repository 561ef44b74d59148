// The probe's call log, fault plan and anomalies. The ledgers of blocks and handles are kept
// by the services themselves (Ledger.cpp, FileServices.cpp).
#include <map>

#include "PlatformLock.h"
#include "ProbeState.h"

namespace quorril {
namespace {

// Counts service calls while armed, decides which of them must fail, and logs their arguments and
// results. A service gets its fail decision from probeEnter and reports the outcome through
// probeLeave, both working on one shared ProbeState. Arming clears the earlier log, counts and
// plan, so a plan is set after it. Only the anomalies are locked.
struct ProbeState {
    bool armed = false;
    ProbeService faultService = ProbeAnyService;
    int32_t faultAt = 0;  // 0: no fault planned
    int32_t faultTimes = 1;
    ProbeReadFault readFault = ProbeReadShort;
    bool faultFired = false;  // a planned call failed
    int32_t anyCount = 0;
    std::map<int32_t, int32_t> serviceCounts;
    std::vector<ProbeCall> calls;
    PlatformLock anomaliesLock;  // anomalies come from every thread
    std::vector<std::string> anomalies;
};

ProbeState& state() {
    static ProbeState* s = new ProbeState;  // never destroyed: services may run at exit
    return *s;
}

}  // namespace

// Repeats ProbeState's armed so that krnCompare and krnRealloc can choose their short paths
// without a call; probeArm and probeDisarm set both.
bool probeArmedNow = false;

bool probeEnterArmed(ProbeService service) {
    ProbeState& s = state();
    if (!s.armed) return false;
    int32_t n = ++s.anyCount;
    int32_t ns = ++s.serviceCounts[service];
    if (s.faultAt == 0) return false;
    // A call of a service outside the plan gets 0, which is below any positive faultAt.
    int32_t k = s.faultService == ProbeAnyService ? n : s.faultService == service ? ns : 0;
    // With faultAt 3 and faultTimes 2, calls 3 and 4 fail. Subtracting avoids the overflow that
    // faultAt + faultTimes could reach.
    return k >= s.faultAt && k - s.faultAt < s.faultTimes;
}

void probeLeaveArmed(const char* name, int64_t a, int64_t b, int64_t c, int64_t result,
                     bool faulted, const wchar_t* unit) {
    ProbeState& s = state();
    if (!s.armed) return;
    if (faulted) s.faultFired = true;
    s.calls.push_back(ProbeCall{name, {a, b, c}, result, faulted, unit ? unit : L""});
}

// Records even while disarmed; the next probeArm clears the list.
void probeAnomaly(const char* what) {
    ProbeState& s = state();
    LockHeld held(s.anomaliesLock);
    s.anomalies.push_back(what);
}

void probeArm() {
    ProbeState& s = state();
    s.armed = true;
    probeArmedNow = true;
    s.faultService = ProbeAnyService;
    s.faultAt = 0;
    s.faultTimes = 1;
    s.readFault = ProbeReadShort;
    s.faultFired = false;
    s.anyCount = 0;
    s.serviceCounts.clear();
    s.calls.clear();
    LockHeld held(s.anomaliesLock);
    s.anomalies.clear();
}

void probeDisarm() {
    state().armed = false;
    probeArmedNow = false;
}

// Counts keep running: after five calls, n = 6 picks the next one.
void probeFailCall(ProbeService service, int32_t n, int32_t times, ProbeReadFault read) {
    ProbeState& s = state();
    s.faultService = service;
    s.faultAt = n;
    s.faultTimes = times;
    s.readFault = read;
    s.faultFired = false;
}

ProbeReadFault probeReadFault() { return state().readFault; }

bool probeFaultFired() { return state().faultFired; }

int32_t probeCallCount() { return state().anyCount; }

void probeNote(const char* name, int64_t a, int64_t b, int64_t c) {
    probeLeave(name, a, b, c, 0, false);
}

std::vector<ProbeCall> probeCalls() { return state().calls; }

std::vector<std::string> probeAnomalies() {
    ProbeState& s = state();
    LockHeld held(s.anomaliesLock);
    // The copy is made before held releases the lock.
    return s.anomalies;
}

}  // namespace quorril
