// OvProgressTask: the progress fields and notifications of a long-running task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class OvProgressTask;

// Receives a task's progress; StepProgress returning 1 cancels the task.
class OvProgressReceiver {
public:
    virtual ~OvProgressReceiver() = default;
    virtual void BeginProgress(const OvProgressTask& task) = 0;
    virtual int StepProgress(const OvProgressTask& task) = 0;
    virtual void EndProgress(const OvProgressTask& task) = 0;
};

class OvProgressTask {
public:
    static constexpr std::size_t kMaxStatusText = 255;

    // Each task takes the next number of a counter shared by all tasks.
    OvProgressTask();
    virtual ~OvProgressTask() = default;

    void SetReceiver(OvProgressReceiver* newReceiver) { receiver = newReceiver; }
    std::uint32_t GetTaskNumber() const { return taskNumber; }
    std::uint32_t GetCurrentStep() const { return currentStep; }
    std::uint32_t GetTotalSteps() const { return totalSteps; }
    const std::string& GetStatusText() const { return statusText; }

protected:
    // Keeps at most the first 255 characters.
    void SetStatusText(std::string_view text);
    void BeginSteps(std::uint32_t total);
    // errCancelled when the receiver asks for it.
    void AdvanceStep();
    void EndSteps();

private:
    std::uint32_t taskNumber;
    std::uint32_t currentStep = 0;
    std::uint32_t totalSteps = 0;
    OvProgressReceiver* receiver = nullptr;
    std::string statusText;
};
