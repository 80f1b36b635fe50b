#include "ui/kit/T6VizService.h"

#include <algorithm>

namespace tw6::ui::viz {

T6VizService::~T6VizService() { stopTimer(); }

void T6VizService::addClient(Client* client) {
    if (client == nullptr) return;
    if (std::find(clients.begin(), clients.end(), client) == clients.end()) clients.push_back(client);
}

void T6VizService::removeClient(Client* client) {
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

void T6VizService::timerCallback() {
    if (gate && !gate()) return;
    clock += kStepSeconds;
    // A client may unregister itself or another while being ticked, or register
    // a new one: walk a copy, and skip whoever left the live list meanwhile.
    const std::vector<Client*> snapshot = clients;
    for (Client* client : snapshot) {
        if (std::find(clients.begin(), clients.end(), client) == clients.end()) continue;
        if (!client->vizVisible()) continue;
        client->vizTick(clock);
    }
}

}  // namespace tw6::ui::viz
