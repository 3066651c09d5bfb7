/*
 * Numbers each task from a shared atomic counter and forwards step progress to an optional
 * receiver, turning a cancel reply into errCancelled.
 */
#include "OvCode/OvProgressTask.h"

#include <atomic>

#include "OvCode/OvErrorCode.h"

namespace {

std::atomic<std::uint32_t> taskCounter{0};

}  // namespace

// The pre-increment makes the first task number 1.
OvProgressTask::OvProgressTask() : taskNumber(++taskCounter) {}

void OvProgressTask::SetStatusText(std::string_view text)
{
    statusText.assign(text.substr(0, kMaxStatusText));
}

void OvProgressTask::BeginSteps(std::uint32_t total)
{
    totalSteps = total;
    currentStep = 0;
    if (receiver) receiver->BeginProgress(*this);
}

void OvProgressTask::AdvanceStep()
{
    ++currentStep;
    // The step is counted before the receiver is called, so the receiver reads the new value.
    if (receiver && receiver->StepProgress(*this) == 1) throw OV_ERROR(errCancelled);
}

void OvProgressTask::EndSteps()
{
    if (receiver) receiver->EndProgress(*this);
}
