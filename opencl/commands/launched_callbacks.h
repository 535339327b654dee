// The event callbacks whose status has been reached and that wait to be called, oldest first. A change of status only
// links in a record that was made when the callback was registered, so that no callback is lost for want of memory.
// Every task of the callback task context, and that context's thread function, calls all that wait.
#pragma once

#include <mutex>

struct OCL_EventCallbackRecord;

class OCL_LaunchedCallbacks {
public:
    // Takes the record, whose event reference and status are set.
    void Append(OCL_EventCallbackRecord* psRecord);
    // Calls and frees every record, holding no lock while a callback runs. One thread calls them at a time, so they are
    // called in the order they were appended; a thread that finds another at it leaves them to that one.
    void CallAll();

private:
    std::mutex m_mutex; // guards every field
    OCL_EventCallbackRecord* m_psFirst = nullptr;
    OCL_EventCallbackRecord** m_ppsNext = &m_psFirst; // where the next record is linked
    bool m_bCalling = false;
};
