// A handle to something that belongs to the thread that made it: the
// library's manager and host window are windows of that thread, and the
// C interface serves a manager on its own thread only.
using System.Threading;
using Microsoft.Win32.SafeHandles;

namespace Korvane.Native
{
    internal abstract class ThreadBoundHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        // The marshaller makes the handle on the thread of the call that
        // returns it, which is the thread the object belongs to.
        protected ThreadBoundHandle() : base(true)
        {
            OwnerThread = Thread.CurrentThread.ManagedThreadId;
        }

        internal int OwnerThread { get; private set; }

        internal bool OnOwnerThread
        {
            get { return Thread.CurrentThread.ManagedThreadId == OwnerThread; }
        }

        protected sealed override bool ReleaseHandle()
        {
            // A handle left to the finalizer is released on the finalizer's
            // thread, where destroying another thread's windows is not
            // allowed: it is abandoned instead (Dispose releases it).
            if (!OnOwnerThread)
            {
                return true;
            }
            Release();
            return true;
        }

        protected abstract void Release();
    }

    internal sealed class ManagerHandle : ThreadBoundHandle
    {
        private HostWindowHandle window;
        private bool destroyed;

        public ManagerHandle() { }

        // Destroys the manager now, even inside one of its own calls (a
        // window procedure disposing it during a wait): the library lets it
        // go once that call has returned, and ends a wait at once. The
        // handle itself, and with it the window, is released when no call
        // uses it any more.
        internal void DestroyNow()
        {
            if (!destroyed)
            {
                destroyed = true;
                NativeMethods.ManagerDestroy(handle);
            }
        }

        // The manager's window must outlive it.
        internal void KeepWindow(HostWindowHandle hostWindow)
        {
            bool added = false;
            hostWindow.DangerousAddRef(ref added);
            if (added)
            {
                window = hostWindow;
            }
        }

        protected override void Release()
        {
            DestroyNow();
            if (window != null)
            {
                window.DangerousRelease();
                window = null;
            }
        }
    }

    internal sealed class HostWindowHandle : ThreadBoundHandle
    {
        public HostWindowHandle() { }

        protected override void Release()
        {
            NativeMethods.HostWindowDestroy(handle);
        }
    }

    // A list of names, no window: it may be released on any thread.
    internal sealed class SourceListHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public SourceListHandle() : base(true) { }

        protected override bool ReleaseHandle()
        {
            NativeMethods.SourceListRelease(handle);
            return true;
        }
    }
}
