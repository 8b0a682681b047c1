// A host with a window of its own, as a WinForms form is: its handle is
// the manager's host window, and its window procedure runs inside the
// binding's waits. Made with the Linux Win32 layer the library stands on.
using System;
using System.Linq;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Korvane.Tests
{
    internal sealed class TestWindow : IDisposable
    {
        internal const uint WmApp = 0x8000;

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate IntPtr WindowProcedure(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        private struct WindowClass
        {
            public uint Style;
            public WindowProcedure Procedure;
            public int ClassExtra;
            public int WindowExtra;
            public IntPtr Instance;
            public IntPtr Icon;
            public IntPtr Cursor;
            public IntPtr Background;
            public string MenuName;
            public string ClassName;
        }

        private const string Win32 = "korvane_win32";
        [DllImport(Win32, CharSet = CharSet.Ansi)]
        private static extern ushort RegisterClassA(ref WindowClass windowClass);
        [DllImport(Win32, CharSet = CharSet.Ansi)]
        private static extern IntPtr CreateWindowExA(uint exStyle, string className, string title, uint style, int x,
                                                     int y, int width, int height, IntPtr parent, IntPtr menu,
                                                     IntPtr instance, IntPtr param);
        [DllImport(Win32)]
        private static extern bool DestroyWindow(IntPtr window);
        [DllImport(Win32)]
        internal static extern bool PostMessageA(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);
        [DllImport(Win32)]
        private static extern IntPtr DefWindowProcA(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);

        private static readonly WindowProcedure Procedure = Dispatch;
        private static TestWindow current;
        private static bool registered;

        internal TestWindow(string title)
        {
            const string ClassName = "Korvane .NET test host";
            if (!registered)
            {
                var windowClass = new WindowClass { Procedure = Procedure, ClassName = ClassName };
                registered = RegisterClassA(ref windowClass) != 0;
            }
            Handle = CreateWindowExA(0, ClassName, title, 0, 0, 0, 100, 100, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero,
                                     IntPtr.Zero);
            Assert.AreNotEqual(IntPtr.Zero, Handle, "the host window was not made");
            current = this;
        }

        internal IntPtr Handle { get; private set; }
        // What the window does with WM_APP.
        internal Action OnApp { get; set; }

        private static IntPtr Dispatch(IntPtr window, uint message, IntPtr wParam, IntPtr lParam)
        {
            if (message == WmApp && current != null && current.Handle == window && current.OnApp != null)
            {
                current.OnApp();
                return IntPtr.Zero;
            }
            return DefWindowProcA(window, message, wParam, lParam);
        }

        public void Dispose()
        {
            DestroyWindow(Handle);
            current = null;
        }
    }

    [TestFixture]
    public class HostWindowTests
    {
        [Test]
        public void AManagerOnTheHostsWindowScansAndIsNamedByItsTitle()
        {
            using (var window = new TestWindow("Korvane .NET form"))
            using (var twain = new Manager(window.Handle))
            using (Source source = Scanner.OpenGray75(twain))
            {
                byte[] image = source.Pages(timeout: Scanner.PageWait).Select(p => p.Read()).Single();
                Assert.IsTrue(image.SequenceEqual(Chart.Rows(Scanner.Width75, Scanner.Length75, "gray")));
            }
        }

        // A form closed while the binding waits: its handler disposes the
        // manager; the wait ends at once with no page, nothing is used after
        // it is gone, and the window outlives the manager.
        [Test]
        public void TheHostsWindowProcedureMayDisposeTheManagerDuringAWait()
        {
            using (new ScannerSettings("READY_DELAY_MS", "20000"))
            using (var window = new TestWindow("Korvane .NET form"))
            {
                var twain = new Manager(window.Handle);
                Source source = Scanner.OpenGray75(twain);
                window.OnApp = twain.Dispose;
                Assert.IsTrue(TestWindow.PostMessageA(window.Handle, TestWindow.WmApp, IntPtr.Zero, IntPtr.Zero));
                Assert.AreEqual(0, source.Pages(timeout: Scanner.PageWait).Count());
                Assert.Throws<ObjectDisposedException>(() => twain.ListSources());
                source.Dispose();
                twain.Dispose();
            }
        }
    }
}
