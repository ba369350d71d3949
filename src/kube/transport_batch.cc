// Transport::CallAll: independent requests together over the one connection. Over HTTP/2 they
// run as concurrent streams through the multi handle, each on a slot (a handle) of its own, at
// most kMaxInFlight at once, started in the order given; each still takes its own credentials,
// rate-limiter token, time limits and Retry-After retries. Over HTTP/1.1 a second request on
// the connection would have to wait for the first anyway, and a second connection is not
// wanted: the requests go one after another.
#include <algorithm>
#include <chrono>
#include <optional>

#include "base/format.h"
#include "base/interrupt.h"
#include "kube/api_error.h"
#include "kube/transport.h"
#include "kube/transport_impl.h"

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;

namespace {

// The answer of a request as Call gives it.
Result<Response> AsCallResult(const Request& request, Result<Response> response) {
  if (!response) return response;
  if (Error err = ResponseError(request.method, request.target, response->code, response->content_type, response->body))
    return Fail(err);
  return response;
}

}  // namespace

std::vector<Result<Response>> Transport::CallAll(const std::vector<Request>& requests, bool stop_at_first_error) {
  std::vector<std::optional<Result<Response>>> results(requests.size());
  if (options_.concurrent && impl_->http2 && requests.size() > 1) {
    CallConcurrently(requests, stop_at_first_error, results);
  } else {
    for (size_t i = 0; i < requests.size() && !base::Interrupted(); ++i) {
      results[i] = Call(requests[i]);
      if (stop_at_first_error && !*results[i]) break;
    }
  }
  std::vector<Result<Response>> out;
  out.reserve(results.size());
  for (auto& result : results) {
    if (result) {
      out.push_back(std::move(*result));
    } else if (base::Interrupted()) {
      out.push_back(Fail(base::InterruptedError()));
    } else {
      out.push_back(Fail(Error("request not sent: an earlier request failed")));
    }
  }
  return out;
}

void Transport::CallConcurrently(const std::vector<Request>& requests, bool stop_at_first_error,
                                 std::vector<std::optional<Result<Response>>>& results) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;

  // A request from its first attempt to its result.
  struct Job {
    size_t index = 0;
    int attempt = 1;
    bool bounded = false;
    steady_clock::time_point end;                        // of its deadline, when bounded
    std::optional<steady_clock::time_point> timeout_at;  // of its whole-request time-out
    std::optional<steady_clock::time_point> retry_at;    // waiting to be sent again
    Slot* slot = nullptr;                                // in flight on this slot
  };
  std::vector<Job> jobs;  // begun and not finished
  // Slots not in flight; more are made as needed, so there are never more than kMaxInFlight.
  std::vector<Slot*> free_slots;
  for (auto it = im.slots.rbegin(); it != im.slots.rend(); ++it) free_slots.push_back(it->get());
  auto take_slot = [&]() -> Result<Slot*> {
    if (free_slots.empty()) return SlotAt(im.slots.size());
    Slot* slot = free_slots.back();
    free_slots.pop_back();
    return slot;
  };
  size_t next = 0;  // the first request not begun
  bool stopped = false;

  // Log lines of each request, handed on in the order of the requests once every earlier
  // request has finished, so that the log reads as if they had gone one after another.
  std::vector<std::vector<HeldLine>> held(requests.size());
  size_t next_to_log = 0;
  auto release_log = [&] {
    while (next_to_log < requests.size() && results[next_to_log]) {
      for (const HeldLine& l : held[next_to_log]) options_.log(l.verbosity, l.line, l.where);
      held[next_to_log].clear();
      ++next_to_log;
    }
  };
  auto finish = [&](size_t index, Result<Response> response) {
    results[index] = AsCallResult(requests[index], std::move(response));
    if (!*results[index] && stop_at_first_error) stopped = true;
  };
  // Begins the next attempt of job on slot; false when it failed before anything was sent.
  auto begin = [&](Job& job, Slot* slot) {
    log_sink_ = options_.log ? &held[job.index] : nullptr;
    Error err = Begin(*slot, requests[job.index], AttemptBudget(job.bounded, job.end), job.timeout_at);
    log_sink_ = nullptr;
    if (err) {
      free_slots.push_back(slot);
      finish(job.index, Fail(err));
      return false;
    }
    job.slot = slot;
    job.retry_at.reset();
    return true;
  };
  // Ends the attempt of job: its result, or a retry later.
  auto end_attempt = [&](Job& job, int rc, const std::string& timed_out) {
    Slot* slot = job.slot;
    job.slot = nullptr;
    log_sink_ = options_.log ? &held[job.index] : nullptr;
    Result<Response> response = Finish(*slot, rc, timed_out);
    free_slots.push_back(slot);
    std::optional<milliseconds> wait;
    if (response) wait = RetryDelay(*response, job.attempt, RequestEnd(job.bounded, job.end, job.timeout_at));
    if (wait && options_.log) {
      Log(4, base::Sprintf("Got a Retry-After %s response for attempt %d to %s", base::GoDuration(*wait), job.attempt,
                           URL(requests[job.index])));
    }
    log_sink_ = nullptr;
    if (!wait) {
      finish(job.index, std::move(response));
      return true;
    }
    ++job.attempt;
    job.retry_at = steady_clock::now() + *wait;
    return false;
  };

  for (;;) {
    const bool interrupted = base::Interrupted();
    auto now = steady_clock::now();
    // Retries whose wait is over go again; an interrupt ends their wait with its error.
    for (auto it = jobs.begin(); it != jobs.end();) {
      bool done = false;
      if (it->retry_at && interrupted) {
        finish(it->index, Fail(base::InterruptedError()));
        done = true;
      } else if (it->retry_at && *it->retry_at <= now) {
        Result<Slot*> slot = take_slot();
        if (slot) {
          done = !begin(*it, *slot);
        } else {
          finish(it->index, Fail(slot.error()));
          done = true;
        }
      }
      it = done ? jobs.erase(it) : it + 1;
    }
    // New requests, in order, while the bound allows.
    while (!stopped && !interrupted && next < requests.size() && jobs.size() < kMaxInFlight) {
      Result<Slot*> slot = take_slot();
      if (!slot) {
        finish(next++, Fail(slot.error()));
        continue;
      }
      Job job;
      job.index = next++;
      job.bounded = requests[job.index].deadline.count() > 0;
      job.end = now + requests[job.index].deadline;
      if (begin(job, *slot)) jobs.push_back(job);
    }
    release_log();
    if (jobs.empty()) break;

    int running = 0;
    if (CURLMcode mc = c.multi_perform(im.multi, &running); mc != CURLM_OK) {
      for (Job& job : jobs) {
        if (job.slot == nullptr) continue;
        std::snprintf(job.slot->errbuf, sizeof job.slot->errbuf, "%s", c.multi_strerror(mc));
        end_attempt(job, CURLE_FAILED_INIT, "");
      }
      std::erase_if(jobs, [&](const Job& job) { return results[job.index].has_value(); });
      continue;
    }
    // A transfer that ended frees its place at once: the loop goes round without waiting.
    bool ended = false;
    int queued = 0;
    while (CURLMsg* msg = c.multi_info_read(im.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto job = std::find_if(jobs.begin(), jobs.end(),
                              [&](const Job& j) { return j.slot != nullptr && j.slot->handle == msg->easy_handle; });
      if (job == jobs.end()) continue;
      ended = true;
      if (end_attempt(*job, msg->data.result, "")) jobs.erase(job);
    }
    // Time limits of the transfers in flight, and the next moment to look again: at the
    // earliest limit or retry, and at least once a second.
    now = steady_clock::now();
    steady_clock::time_point wake = now + std::chrono::seconds(1);
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (it->slot == nullptr) {
        wake = std::min(wake, *it->retry_at);
        ++it;
        continue;
      }
      std::optional<Limit> limit = FirstLimit(*it->slot, now);
      if (limit && limit->at <= now) {
        ended = true;
        if (end_attempt(*it, CURLE_OPERATION_TIMEDOUT, limit->cause)) {
          it = jobs.erase(it);
          continue;
        }
      } else if (limit) {
        wake = std::min(wake, limit->at);
      }
      ++it;
    }
    release_log();
    if (ended) continue;
    long wait_ms = std::max<long>(1, std::chrono::ceil<milliseconds>(wake - now).count());
    c.multi_poll(im.multi, nullptr, 0, int(std::min<long>(wait_ms, 1000)), nullptr);
  }
  release_log();
}

}  // namespace addon::kube
