#include "fltk/place_drops.h"

#include <FL/Fl.H>

#include <cstdint>
#include <deque>
#include <new>

#include "platform/dragmgr.h"
#include "platform/host.h"

namespace pm::fltk {
namespace {

struct HeldDrop {
    unsigned long id;
    HWND hwndClient;
    std::string text;
    bool ready;
    std::string localPath;
};

// The display thread's alone.
std::deque<HeldDrop> held;
unsigned long next_id = 1;

struct Answer {
    unsigned long id;
    std::string localPath;
};

// Delivers the drops at the head of the queue whose places are known.
void DeliverReady() {
    while (!held.empty() && held.front().ready) {
        HeldDrop drop = std::move(held.front());
        held.pop_front();
        SendDrop(drop.hwndClient, drop.text, drop.localPath.c_str());
    }
}

// On the display thread, by Fl::awake.
void OnAnswer(void *data) {
    Answer *answer = static_cast<Answer *>(data);
    for (HeldDrop &drop : held) {
        if (drop.id != answer->id) continue;
        drop.ready = true;
        drop.localPath = std::move(answer->localPath);
    }
    delete answer;
    DeliverReady();
}

// On the lookup's thread.
void OnPlaceFound(void *context, const char *localPath) {
    Answer *answer = new (std::nothrow) Answer{reinterpret_cast<uintptr_t>(context), {}};
    if (answer == nullptr) return;
    try {
        answer->localPath = localPath;
    } catch (const std::bad_alloc &) {
        // Delivered as a place without a local folder.
    }
    if (Fl::awake(OnAnswer, answer) != 0) delete answer;
}

}  // namespace

bool HoldDrop(HWND hwndClient, const std::string &text) {
    char uri[CCHMAXPATH];
    bool place = FirstDroppedPlace(text, uri, sizeof uri);
    bool waiting = false;
    for (const HeldDrop &drop : held) waiting = waiting || drop.hwndClient == hwndClient;
    if (!place && !waiting) return false;
    unsigned long id = next_id++;
    held.push_back(HeldDrop{id, hwndClient, text, !place, {}});
    // The kernel looks it up (posix/places.cpp) off this thread.
    if (place) Kernel().LookUpPlace(uri, OnPlaceFound, reinterpret_cast<void *>(static_cast<uintptr_t>(id)));
    DeliverReady();
    return true;
}

}  // namespace pm::fltk
