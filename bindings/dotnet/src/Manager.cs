// A connection to the TWAIN Data Source Manager.
using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;
using Korvane.Native;

namespace Korvane
{
    /// <summary>
    /// A connection to the TWAIN Data Source Manager, on a window of the
    /// host's (a form's <c>Handle</c>) or on a hidden window of its own.
    /// A manager and everything done with it belong to the thread that
    /// made it, which must pump messages (a WinForms or WPF UI thread, or
    /// any thread: the waits run its message loop). A call from another
    /// thread throws a <see cref="KorvaneException"/> with
    /// <see cref="Korvane.Status.WrongState"/> and does nothing; Dispose on
    /// that thread too.
    /// </summary>
    public sealed class Manager : IDisposable
    {
        /// <summary>The title of the hidden window: the product name the
        /// host presents to TWAIN.</summary>
        public const string DefaultTitle = "Korvane for .NET";

        private readonly ManagerHandle handle;
        private readonly HostWindowHandle ownWindow;
        private bool disposed;

        /// <summary>On a hidden window of its own titled
        /// <see cref="DefaultTitle"/> (console programs, services).</summary>
        public Manager() : this(DefaultTitle) { }

        /// <summary>On a hidden window of its own with this title.</summary>
        public Manager(string title)
        {
            if (title == null)
            {
                throw new ArgumentNullException("title");
            }
            HostWindowHandle window;
            int status = NativeMethods.HostWindowCreate(title, out window);
            if (status != (int)Status.Success)
            {
                window.Dispose();
                throw new KorvaneException("creating a host window", (Status)status, null);
            }
            ownWindow = window;
            handle = Connect(window.DangerousGetHandle());
            handle.KeepWindow(window);
        }

        /// <summary>On the host's window (a WinForms form's <c>Handle</c>,
        /// WPF's <c>WindowInteropHelper.Handle</c>), whose title is the
        /// product name the host presents to TWAIN.</summary>
        public Manager(IntPtr window)
        {
            if (window == IntPtr.Zero)
            {
                throw new ArgumentException("a window handle is needed", "window");
            }
            handle = Connect(window);
        }

        private ManagerHandle Connect(IntPtr window)
        {
            ManagerHandle made;
            int status = NativeMethods.ManagerCreate(window, out made);
            if (status != (int)Status.Success)
            {
                made.Dispose();
                if (ownWindow != null)
                {
                    ownWindow.Dispose();
                }
                throw new KorvaneException("connecting to TWAIN", (Status)status, null);
            }
            return made;
        }

        /// <summary>Ends the image, disables and closes the source as
        /// needed, then closes the connection.</summary>
        public void Dispose()
        {
            if (disposed)
            {
                return;
            }
            RefuseOtherThreads();
            disposed = true;
            ++Turn;
            handle.DestroyNow();
            handle.Dispose();
            if (ownWindow != null)
            {
                ownWindow.Dispose();
            }
        }

        /// <summary>The product names of the installed sources, in the Data
        /// Source Manager's order.</summary>
        public IList<string> ListSources()
        {
            SourceListHandle list;
            Check(NativeMethods.ListSources(Use(), out list), "listing the sources");
            using (list)
            {
                uint count;
                NativeMethods.SourceListCount(list, out count);
                var names = new List<string>((int)count);
                for (uint i = 0; i < count; ++i)
                {
                    IntPtr name;
                    NativeMethods.SourceListName(list, i, out name);
                    names.Add(System.Runtime.InteropServices.Marshal.PtrToStringAnsi(name));
                }
                return names.AsReadOnly();
            }
        }

        /// <summary>The product name of the default source.</summary>
        public string DefaultSource()
        {
            var name = new StringBuilder(Library.NameSize);
            Check(NativeMethods.DefaultSource(Use(), name, Library.NameSize), "reading the default source");
            return name.ToString();
        }

        /// <summary>Opens the source of this product name in memory-buffered
        /// transfer mode. No source of that name: a KorvaneException with
        /// <see cref="Korvane.Status.EndOfList"/>.</summary>
        public Source Open(string productName)
        {
            if (productName == null)
            {
                throw new ArgumentNullException("productName");
            }
            Check(NativeMethods.OpenSource(Use(), productName), "opening '" + productName + "'");
            return new Source(this);
        }

        /// <summary>Opens the source the user chooses in the selection
        /// dialog; null when the user chose none.</summary>
        public Source Choose()
        {
            if (Check(NativeMethods.ChooseSource(Use()), "choosing a source", Status.Cancel) == Status.Cancel)
            {
                return null;
            }
            return new Source(this);
        }

        // ---- What the source, its pages and strips share -----------------

        // Counts the ends of pages' turns (a next page, an end, a disable,
        // a close): a page is for the turn it was made in only.
        internal int Turn { get; set; }

        internal bool Disposed
        {
            get { return disposed; }
        }

        // The handle for one call, on the manager's thread only.
        internal ManagerHandle Use()
        {
            if (disposed)
            {
                throw new ObjectDisposedException("Korvane.Manager");
            }
            RefuseOtherThreads();
            return handle;
        }

        private void RefuseOtherThreads()
        {
            if (!handle.OnOwnerThread)
            {
                throw new KorvaneException(
                    "called on thread " + Thread.CurrentThread.ManagedThreadId + ", the manager belongs to thread " +
                        handle.OwnerThread,
                    Status.WrongState, null);
            }
        }

        // The status when it is success or one of those accepted; otherwise
        // throws with the condition code, asked at once, as TWAIN keeps it
        // only until the next operation.
        internal Status Check(int status, string operation, params Status[] accepted)
        {
            var answer = (Status)status;
            if (answer == Status.Success || Array.IndexOf(accepted, answer) >= 0)
            {
                return answer;
            }
            ushort condition = 0;
            bool known = !disposed && NativeMethods.ConditionCode(handle, out condition) == (int)Status.Success;
            throw new KorvaneException(operation, answer, known ? condition : (ushort?)null);
        }
    }
}
