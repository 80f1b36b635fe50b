// The auto-sort step: every sample that still needs a hit measurement is
// measured (from the audio the edit holds for it, else decoded from the
// library file), and then every sample not kept in place moves to the
// dynamic group its level belongs to, as one undoable command. The desktop
// runs the measuring on a worker thread against a library file that may
// change meanwhile; the tool runs the same jobs inline, so the checks that
// guard against a changed file matter here only when the working copy is
// touched from outside.
#include "tool/Session.h"

#include "editing/FailureTexts.h"
#include "editing/HitAnalysis.h"
#include "editing/ZovEditViewModel.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::ZovEditViewModel;
using Job = ZovEditViewModel::HitAnalysisJob;

// Measuring passes before the step gives up on a library file that keeps
// changing under it.
constexpr int kMaxPasses = 3;

int groupNumber(const ZovEditModel& m, std::uint32_t bandId) {
    const auto it = std::find(m.bandIds.begin(), m.bandIds.end(), bandId);
    return it == m.bandIds.end() ? -1 : static_cast<int>(it - m.bandIds.begin());
}

}  // namespace

std::optional<json::Value> Session::stepAutoSort(const json::Value& step, Failure& failure) {
    bool stepMode = false;
    if (!getBool(step, "step", stepMode, false, failure)) return std::nullopt;

    ZovEditModel& m = editModel();
    std::unordered_map<std::uint64_t, int> groupBefore;
    for (const ZChip* chip : liveChips()) groupBefore.emplace(chip->uid, groupNumber(m, chip->band));

    bool settled = false;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        Job job = ui::zovedit::logic::buildHitAnalysisJob(*viewModel);
        if (job.items.empty()) {
            settled = true;
            break;
        }
        ui::zovedit::logic::runHitAnalysis(job);
        ui::zovedit::logic::storeHitAnalysis(*viewModel, job);
        m.prepareHitSort();
        // Samples that could not be measured for want of memory are not at
        // fault: the run stops as every run that runs out of memory does.
        if (ui::zovedit::logic::ranOutOfMemory(job)) {
            failOutOfMemory(failure);
            return std::nullopt;
        }
        const std::uint32_t failed = ui::zovedit::logic::failedItems(job);
        // Samples the disk under the working copy failed to deliver are not
        // at fault: that disk is named, not the samples.
        if (failed > 0 && failWorkingCopyRead(core::usertext::WorkingCopyUse::Analysis, failure)) return std::nullopt;
        if (failed > 0) return none(failure, "analysis_failed", core::usertext::zovEditAnalysisFailedText(failed));
    }
    if (!settled) {
        // Every pass found samples to measure: count the ones still without
        // a settled measurement. When the last pass stored them all, the
        // sort has what it needs.
        std::uint32_t unmeasured = 0;
        for (const ZChip* chip : liveChips()) unmeasured += m.attention.count(chip->uid) != 0 ? 1 : 0;
        if (unmeasured > 0)
            return none(failure, "analysis_failed", core::usertext::zovEditAnalysisFailedText(unmeasured));
    }

    m.autoSort(stepMode);

    json::Value moved = json::array();
    for (const ZChip* chip : liveChips()) {
        const auto before = groupBefore.find(chip->uid);
        if (before == groupBefore.end()) continue;
        const int now = groupNumber(m, chip->band);
        if (now == before->second) continue;
        json::Value entry = json::object();
        entry.set("uid", json::number(static_cast<double>(chip->uid)));
        entry.set("name", json::string(chip->name));
        entry.set("from", json::number(before->second + 1));
        entry.set("to", json::number(now + 1));
        moved.push(std::move(entry));
    }
    json::Value result = json::object();
    result.set("movedCount", json::number(static_cast<double>(moved.items.size())));
    result.set("moved", std::move(moved));
    return result;
}

}  // namespace tw6::maker::cli
