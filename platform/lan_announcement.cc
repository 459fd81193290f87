#include "platform/lan_announcement.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

namespace platform {
namespace {

constexpr char kServiceType[] = "_ftp._tcp";
constexpr char kPathRecord[] = "path=/";

// What is announced and the Avahi objects that carry it. The fields below `poll` are read and
// written on Avahi's thread (its callbacks) or under its lock.
struct Announcement {
  std::mutex start_mutex;  // guards poll's creation
  bool unavailable_said = false;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  char* name = nullptr;  // the service's name; Avahi's alternative after a collision
  uint16_t port = 0;
  bool wanted = false;
};

Announcement g_announcement;

void Publish(AvahiClient* client);

void OnGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
  if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    char* other = avahi_alternative_service_name(g_announcement.name);
    avahi_free(g_announcement.name);
    g_announcement.name = other;
    Publish(g_announcement.client);
  }
}

void Publish(AvahiClient* client) {
  Announcement& a = g_announcement;
  if (!a.wanted || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return;
  if (a.group == nullptr) a.group = avahi_entry_group_new(client, OnGroupState, nullptr);
  if (a.group == nullptr) return;
  avahi_entry_group_reset(a.group);
  if (a.name == nullptr) a.name = avahi_strdup(avahi_client_get_host_name(client));
  for (;;) {
    const int result = avahi_entry_group_add_service(
        a.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), a.name, kServiceType,
        nullptr, nullptr, a.port, kPathRecord, nullptr);
    if (result != AVAHI_ERR_COLLISION) break;
    // A service of this name is already on this host: the next name, as Avahi gives it.
    char* other = avahi_alternative_service_name(a.name);
    avahi_free(a.name);
    a.name = other;
  }
  avahi_entry_group_commit(a.group);
}

void OnClientState(AvahiClient* client, AvahiClientState state, void*) {
  Announcement& a = g_announcement;
  // (Called first from inside avahi_client_new, before a.client is set.)
  a.client = client;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      Publish(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host's own name is being settled: announce again once it runs.
      if (a.group != nullptr) avahi_entry_group_reset(a.group);
      break;
    default:
      break;
  }
}

// True when there is an Avahi client; otherwise says so, once.
bool Connect(const std::function<void(std::u16string_view)>& unavailable) {
  Announcement& a = g_announcement;
  std::lock_guard<std::mutex> lock(a.start_mutex);
  if (a.poll != nullptr) return true;
  AvahiThreadedPoll* poll = avahi_threaded_poll_new();
  if (poll == nullptr) return false;
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0),
                                         OnClientState, nullptr, &error);
  if (client == nullptr || avahi_threaded_poll_start(poll) < 0) {
    if (client != nullptr) avahi_client_free(client);
    avahi_threaded_poll_free(poll);
    a.client = nullptr;
    if (!a.unavailable_said && unavailable) {
      unavailable(u"no Avahi daemon: the server is not announced on the local network");
    }
    a.unavailable_said = true;
    return false;
  }
  a.client = client;
  a.poll = poll;
  return true;
}

}  // namespace

void AnnounceFtpService(uint16_t port,
                        const std::function<void(std::u16string_view)>& unavailable) {
  if (!Connect(unavailable)) return;
  Announcement& a = g_announcement;
  avahi_threaded_poll_lock(a.poll);
  a.port = port;
  a.wanted = true;
  Publish(a.client);
  avahi_threaded_poll_unlock(a.poll);
}

void WithdrawFtpService() {
  Announcement& a = g_announcement;
  {
    std::lock_guard<std::mutex> lock(a.start_mutex);
    if (a.poll == nullptr) return;
  }
  avahi_threaded_poll_lock(a.poll);
  a.wanted = false;
  if (a.group != nullptr) avahi_entry_group_reset(a.group);
  avahi_threaded_poll_unlock(a.poll);
}

}  // namespace platform
