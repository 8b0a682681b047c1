// What the library says of itself, whatever manager there is.
using System;
using System.Runtime.InteropServices;
using Korvane.Native;

namespace Korvane
{
    public static class Library
    {
        /// <summary>The C interface this binding is written against
        /// (KORVANE_VERSION_* of KorvaneC.h).</summary>
        public static readonly Version BindingVersion = new Version(0, 1, 0);

        /// <summary>A source's product name fits in this many bytes,
        /// terminator included.</summary>
        internal const int NameSize = 34;

        /// <summary>The version of the library that was loaded.</summary>
        public static Version Version
        {
            get
            {
                uint major, minor, patch;
                NativeMethods.Version(out major, out minor, out patch);
                return new Version((int)major, (int)minor, (int)patch);
            }
        }

        public static string StatusText(Status status)
        {
            IntPtr text;
            NativeMethods.StatusText((int)status, out text);
            return Marshal.PtrToStringAnsi(text);
        }

        public static string ConditionText(ushort condition)
        {
            IntPtr text;
            NativeMethods.ConditionText(condition, out text);
            return Marshal.PtrToStringAnsi(text);
        }
    }
}
