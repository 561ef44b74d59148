// The probe's ledgers, call log and fault plan.
#include <algorithm>
#include <map>
#include <set>

#include "ProbeState.h"

namespace quorril {
namespace {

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
    std::map<const void*, ProbeBlock> blocks;
    std::set<int32_t> handles;
    std::vector<std::string> anomalies;
};

ProbeState& state() {
    static ProbeState* s = new ProbeState;  // never destroyed: services may run at exit
    return *s;
}

}  // namespace

bool probeArmedNow = false;

bool probeEnterArmed(ProbeService service) {
    ProbeState& s = state();
    if (!s.armed) return false;
    int32_t n = ++s.anyCount;
    int32_t ns = ++s.serviceCounts[service];
    if (s.faultAt == 0) return false;
    int32_t k = s.faultService == ProbeAnyService ? n : s.faultService == service ? ns : 0;
    return k >= s.faultAt && k - s.faultAt < s.faultTimes;
}

void probeLeaveArmed(const char* name, int64_t a, int64_t b, int64_t c, int64_t result,
                     bool faulted, const wchar_t* unit) {
    ProbeState& s = state();
    if (!s.armed) return;
    if (faulted) s.faultFired = true;
    s.calls.push_back(ProbeCall{name, {a, b, c}, result, faulted, unit ? unit : L""});
}

void ledgerAddBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    state().blocks[block] = ProbeBlock{block, size, line, unit ? unit : L""};
}

const void* ledgerFindBlock(const void* block) {
    auto found = state().blocks.find(block);
    return found == state().blocks.end() ? nullptr : found->first;
}

// The entry is updated where it stands (or its node moved to the new key), so that a block
// grown again and again, like the filter's extension list, costs no allocation here.
void ledgerMoveBlock(const void* from, const void* to, int32_t size, int32_t line,
                     const wchar_t* unit) {
    auto& blocks = state().blocks;
    auto node = blocks.extract(from);
    if (node.empty()) return;
    ProbeBlock& b = node.mapped();
    b.block = to;
    b.size = size;
    b.line = line;
    if (b.unit != (unit ? unit : L"")) b.unit = unit ? unit : L"";
    node.key() = to;
    blocks.insert(std::move(node));
}

bool ledgerRemoveBlock(const void* block) { return state().blocks.erase(block) == 1; }

void ledgerAddHandle(int32_t handle) { state().handles.insert(handle); }

bool ledgerRemoveHandle(int32_t handle) { return state().handles.erase(handle) == 1; }

void probeAnomaly(const std::string& what) { state().anomalies.push_back(what); }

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
    s.anomalies.clear();
}

void probeDisarm() {
    state().armed = false;
    probeArmedNow = false;
}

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

std::vector<ProbeBlock> probeLiveBlocks() {
    std::vector<ProbeBlock> out;
    for (const auto& entry : state().blocks) out.push_back(entry.second);
    return out;
}

std::vector<int32_t> probeOpenHandles() {
    const auto& h = state().handles;
    return std::vector<int32_t>(h.begin(), h.end());
}

std::vector<std::string> probeAnomalies() { return state().anomalies; }

}  // namespace quorril
