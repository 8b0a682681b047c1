// One running wait loop of a manager, on the loop's own stack. The frames of
// nested loops form a chain from the manager, so that a manager deleted by
// a handler inside a loop can tell every loop it runs under.
#ifndef KORVANE_SRC_MANAGER_WAIT_FRAME_H
#define KORVANE_SRC_MANAGER_WAIT_FRAME_H

struct KorvaneWaitFrame {
    // Pushes itself on the manager's chain.
    explicit KorvaneWaitFrame(KorvaneWaitFrame*& top) : top_(top), outer_(top) { top = this; }
    // Pops itself, unless the manager (and so `top`) is gone.
    ~KorvaneWaitFrame() {
        if (!managerGone) {
            top_ = outer_;
        }
    }
    KorvaneWaitFrame(const KorvaneWaitFrame&) = delete;
    KorvaneWaitFrame& operator=(const KorvaneWaitFrame&) = delete;

    // Called by the manager's destructor: every loop of the chain must
    // return without touching the manager again.
    static void ManagerDestroyed(KorvaneWaitFrame* top) {
        for (KorvaneWaitFrame* frame = top; frame != nullptr; frame = frame->outer_) {
            frame->managerGone = true;
        }
    }

    bool managerGone = false;

private:
    KorvaneWaitFrame*& top_;
    KorvaneWaitFrame* outer_;
};

#endif  // KORVANE_SRC_MANAGER_WAIT_FRAME_H
