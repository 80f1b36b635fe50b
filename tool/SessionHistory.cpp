// The Session's History and the four steps that work on the document as a
// whole: undo, redo, reset and describe. They run outside any transaction.
#include "tool/Session.h"

#include "editing/ZovEditModel.h"

#include <utility>

namespace tw6::maker::cli {

using ui::zovedit::logic::ZovCmd;
using ui::zovedit::logic::ZovEditModel;

namespace {

// A later command may rely on what an earlier one left, so a transaction is
// taken apart in the reverse of the order it was built.
void destroyLastFirst(std::vector<std::unique_ptr<ZovCmd>>& commands) {
    while (!commands.empty()) commands.pop_back();
}

void destroyNewestFirst(std::vector<Session::History::Txn>& list) {
    while (!list.empty()) list.pop_back();
}

constexpr std::int64_t kMaxStepCount = 1000;

}  // namespace

Session::History::Txn& Session::History::Txn::operator=(Txn&& other) noexcept {
    if (this != &other) {
        destroyLastFirst(commands);
        name = std::move(other.name);
        commands = std::move(other.commands);
    }
    return *this;
}

Session::History::Txn::~Txn() { destroyLastFirst(commands); }

bool Session::History::performCmd(std::unique_ptr<ZovCmd> cmd, ZovEditModel& model) {
    if (!cmd) return false;
    if (!cmd->perform(model)) return false;
    if (txnOpen && txnCreated && !undoList.empty()) {
        undoList.back().commands.push_back(std::move(cmd));
    } else {
        Txn txn;
        txn.name = txnOpen ? txnName : std::string(cmd->name());
        txn.commands.push_back(std::move(cmd));
        undoList.push_back(std::move(txn));
        txnCreated = txnOpen;
    }
    destroyNewestFirst(redoList);
    while (undoList.size() > kMaxTransactions) undoList.erase(undoList.begin());
    return true;
}

void Session::History::beginStep(const std::string& name) {
    txnOpen = true;
    txnCreated = false;
    txnName = name;
}

void Session::History::endStep() {
    txnOpen = false;
    txnCreated = false;
}

void Session::History::clear() {
    destroyNewestFirst(undoList);
    destroyNewestFirst(redoList);
    txnOpen = false;
    txnCreated = false;
}

std::optional<json::Value> Session::stepUndo(const json::Value& step, Failure& failure) {
    std::int64_t count = 1;
    if (!getInt(step, "count", count, 1, kMaxStepCount, false, failure)) return std::nullopt;
    json::Value names = json::array();
    ZovEditModel& model = editModel();
    for (std::int64_t i = 0; i < count && !history->undoList.empty(); ++i) {
        History::Txn txn = std::move(history->undoList.back());
        history->undoList.pop_back();
        for (auto it = txn.commands.rbegin(); it != txn.commands.rend(); ++it) (*it)->undo(model);
        names.push(json::string(txn.name));
        history->redoList.push_back(std::move(txn));
    }
    if (names.items.empty()) return none(failure, "nothing_to_undo", "There is nothing to undo.");
    json::Value result = json::object();
    result.set("undone", std::move(names));
    return result;
}

std::optional<json::Value> Session::stepRedo(const json::Value& step, Failure& failure) {
    std::int64_t count = 1;
    if (!getInt(step, "count", count, 1, kMaxStepCount, false, failure)) return std::nullopt;
    json::Value names = json::array();
    ZovEditModel& model = editModel();
    for (std::int64_t i = 0; i < count && !history->redoList.empty(); ++i) {
        History::Txn txn = std::move(history->redoList.back());
        history->redoList.pop_back();
        for (auto& cmd : txn.commands) cmd->perform(model);
        names.push(json::string(txn.name));
        history->undoList.push_back(std::move(txn));
    }
    if (names.items.empty()) return none(failure, "nothing_to_redo", "There is nothing to redo.");
    json::Value result = json::object();
    result.set("redone", std::move(names));
    return result;
}

std::optional<json::Value> Session::stepReset(const json::Value&, Failure& failure) {
    // A library that was opened or saved is reopened from its file. When that
    // file has gone, the open fails with "not_found" and the document stays as
    // it was: mounting anything else would empty the document while reporting
    // that it was reopened.
    if (!sourcePath.empty()) {
        const std::string path = sourcePath;
        if (!open(path, failure)) return std::nullopt;
    } else if (!mount(std::make_shared<const fmt::Zov6Model>(baseModel), std::string(), failure)) {
        return std::nullopt;
    }
    json::Value result = json::object();
    result.set("reopened", json::string(sourcePath.empty() ? std::string("the new document") : sourcePath));
    return result;
}

std::optional<json::Value> Session::stepDescribe(const json::Value& step, Failure& failure) {
    bool samples = true;
    if (!getBool(step, "samples", samples, false, failure)) return std::nullopt;
    return describe(samples);
}

}  // namespace tw6::maker::cli
