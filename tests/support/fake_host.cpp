#include "support/fake_host.h"

#include "platform/window_policy.h"

namespace kavrel::test {

std::vector<Json> FakeHost::eventsOf(const std::string& kind) const {
    std::vector<Json> matching;
    for (const auto& event : events)
        if (stringAt(event, "kind") == kind) matching.push_back(event);
    return matching;
}

void FakeHost::every(std::chrono::milliseconds interval, Job job) {
    timers.push_back(interval);
    timerJobs.push_back(std::move(job));
}

void FakeHost::createWindow(const WindowRequest& request) {
    window = request;
    pageUrl = fileUrl(request.page);
}

void FakeHost::deliverEvent(const std::string& payloadJson) {
    // The page receives JSON.parse(payload); a payload that does not parse would be a bug of ours.
    events.push_back(Json::parse(payloadJson));
}

void FakeHost::showSavePanel(const SavePanelRequest& request, std::function<void(std::optional<fs::path>)> done) {
    savePanels.push_back(request);
    post([done = std::move(done), answer = saveAnswer] { done(answer); });
}

void FakeHost::showFolderPanel(const FolderPanelRequest& request, std::function<void(std::optional<fs::path>)> done) {
    folderPanels.push_back(request);
    post([done = std::move(done), answer = folderAnswer] { done(answer); });
}

} // namespace kavrel::test
