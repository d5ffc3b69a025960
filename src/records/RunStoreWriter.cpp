/*
 * Accepts record calls on any thread and runs them on a single background thread started by Open.
 * Each call becomes a job, copied into a queue under mutex_. Loop takes jobs in order and writes
 * each to store_ with the lock released, then calls the error or commit handler, also unlocked.
 * busy_ and idle_ let Flush wait until the queue is empty and no job is running. The destructor
 * sets stop_, and Loop drains the rest of the queue before it exits.
 */
#include "records/RunStoreWriter.h"

TRunStoreWriter::TRunStoreWriter() = default;

TRunStoreWriter::~TRunStoreWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the lock so Loop's wait predicate cannot miss it between its check
        // and its sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // join returns only after Loop has written every job still queued, so destruction can block on
    // the disk.
    if (thread_.joinable()) thread_.join();
}

bool TRunStoreWriter::Open(const std::string& path, std::string& error) {
    open_ = store_.Open(path, error);
    // The thread is started once; a second Open reuses it. If the store fails to open, no thread
    // runs and Post drops every job.
    if (open_ && !thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    return open_;
}

void TRunStoreWriter::SetErrorHandler(ErrorHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onError_ = std::move(handler);
}

void TRunStoreWriter::SetCommitted(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onCommitted_ = std::move(handler);
}

void TRunStoreWriter::Post(Job job, bool notifies) {
    // Before a successful Open, records are dropped rather than queued.
    if (!open_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({std::move(job), notifies});
    }
    wake_.notify_one();
}

void TRunStoreWriter::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // The wait ends with an empty queue only when stop_ is set, so stopping waits until every
        // queued job has run.
        if (queue_.empty()) break;  // stopping, and all is written
        Entry e = std::move(queue_.front());
        queue_.pop_front();
        // busy_ covers the moment when the queue is already empty but the popped job is still
        // writing; without it Flush could return early.
        busy_ = true;
        // The write runs unlocked so Post from the window's thread never waits for the disk.
        lock.unlock();
        std::string error;
        const bool ok = e.job(store_, error);
        lock.lock();
        busy_ = false;
        if (!ok) {
            // One message per kind of failure: a full disk would otherwise say so for every row.
            if (error != lastError_ && onError_) {
                // The handler is copied and called unlocked, so it can call Post or the setters
                // without blocking on mutex_.
                auto handler = onError_;
                lock.unlock();
                handler(error);
                lock.lock();
            }
            // Only a change of message is reported, and a success clears lastError_. For example,
            // 100 rows failing with the same text give one report; if a row then succeeds, the
            // next failure is reported again.
            lastError_ = error;
        } else {
            lastError_.clear();
            // notifies is true only for jobs from EndRun, AddStandFinding, SetJournalFile,
            // SetArchiveFile and AddEepromSession.
            if (e.notifies && onCommitted_) {
                auto handler = onCommitted_;
                lock.unlock();
                handler();
                lock.lock();
            }
        }
        // Wakes Flush as soon as the queue is drained after a job.
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

void TRunStoreWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when no thread was started, since nothing would ever empty the queue.
    idle_.wait(lock, [this] { return !thread_.joinable() || (queue_.empty() && !busy_); });
}

void TRunStoreWriter::BeginRun(const RunRecord_T& run) {
    // Each record is captured by value, so the caller's objects may change or go away before the
    // job runs.
    Post([run](TRunStore& s, std::string& e) { return s.BeginRun(run, e); }, false);
}

void TRunStoreWriter::SetPassport(const std::string& runId, const RunPassport_T& passport) {
    Post([runId, passport](TRunStore& s, std::string& e) { return s.SetPassport(runId, passport, e); }, false);
}

void TRunStoreWriter::AddCheck(const std::string& runId, const CheckRecord_T& check) {
    Post([runId, check](TRunStore& s, std::string& e) { return s.AddCheck(runId, check, e); }, false);
}

void TRunStoreWriter::EndRun(const std::string& runId, RunOutcome outcome, const std::string& endedAt,
                             const std::string& protocolFile) {
    Post([=](TRunStore& s, std::string& e) { return s.EndRun(runId, outcome, endedAt, protocolFile, e); }, true);
}

void TRunStoreWriter::AddStandFinding(const std::string& runId, const std::string& finding) {
    Post([=](TRunStore& s, std::string& e) { return s.AddStandFinding(runId, finding, e); }, true);
}

void TRunStoreWriter::SetJournalFile(const std::string& runId, const std::string& journalFile) {
    Post([=](TRunStore& s, std::string& e) { return s.SetJournalFile(runId, journalFile, e); }, true);
}

void TRunStoreWriter::SetArchiveFile(const std::string& runId, const std::string& archiveFile) {
    Post([=](TRunStore& s, std::string& e) { return s.SetArchiveFile(runId, archiveFile, e); }, true);
}

void TRunStoreWriter::AddEepromSession(const EepromSessionRecord_T& session) {
    Post([session](TRunStore& s, std::string& e) { return s.AddEepromSession(session, e); }, true);
}
