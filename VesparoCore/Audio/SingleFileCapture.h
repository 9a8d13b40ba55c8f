#pragma once

#include "Audio/SegmentFileWriter.h"
#include "Audio/SerialWorkQueue.h"
#include "Platform/AudioInputFormat.h"

#include <QString>

#include <memory>
#include <mutex>

// The recorder's fallback: the whole take into one file, written as the
// input delivers it (16 kHz mono 16-bit), without conversion, gain or
// rotation. Writing runs on a processing queue of its own.
//
// consume() is called on the capture thread, averagePower() from any
// thread, finish() from the main thread.
class SingleFileCapture {
public:
    struct Result {
        QString url;
        double duration = 0;
        // False when a buffer could not be written.
        bool successful = true;
        // The errno of the first write that failed; 0 when none did.
        int writeError = 0;
    };

    explicit SingleFileCapture(std::unique_ptr<SegmentFileWriter> file);
    ~SingleFileCapture();
    SingleFileCapture(const SingleFileCapture &) = delete;
    SingleFileCapture &operator=(const SingleFileCapture &) = delete;

    void consume(AudioInputBuffer buffer);
    // RMS power of the most recent buffer in dB full scale; -160 for none.
    float averagePower() const;
    // Waits for every buffer consumed before and closes the file.
    Result finish();

private:
    void write(const AudioInputBuffer &buffer);

    mutable std::mutex m_lock;
    std::unique_ptr<SegmentFileWriter> m_file;
    QString m_url;
    qint64 m_frames = 0;
    bool m_failed = false;
    int m_writeError = 0;
    float m_power = -160;

    SerialWorkQueue m_processingQueue;
};
