// Collects records for a test, from the first time that it asks for them. It has a lock of its own.
#pragma once

#include "sim/services/immortal.h"

#include <mutex>
#include <utility>
#include <vector>

namespace sim {

template <typename Record>
class Recorder {
public:
    static void Add(const Record& sRecord)
    {
        Recorder& recorder = Immortal<Recorder>();
        const std::scoped_lock lock(recorder.m_mutex);
        if (recorder.m_bRecording)
            recorder.m_records.push_back(sRecord);
    }

    static std::vector<Record> Take()
    {
        Recorder& recorder = Immortal<Recorder>();
        const std::scoped_lock lock(recorder.m_mutex);
        recorder.m_bRecording = true;
        return std::exchange(recorder.m_records, {});
    }

private:
    std::mutex m_mutex;
    bool m_bRecording = false;
    std::vector<Record> m_records;
};

} // namespace sim
