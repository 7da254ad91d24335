#pragma once

namespace zq {

/// The open undo group of an edit, as far as the document needs to know it.
class CheckpointRecorder {
public:
    /// Called just before the document is changed.
    virtual void checkpoint() = 0;

protected:
    ~CheckpointRecorder() = default;
};

} // namespace zq
