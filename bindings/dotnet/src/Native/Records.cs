// The C interface's records, field for field. The header lays them out so
// that no compiler pads them; the tests compare these layouts with the
// header's as MinGW compiles it for 32-bit and 64-bit Windows.
using System;
using System.Runtime.InteropServices;

namespace Korvane.Native
{
    [StructLayout(LayoutKind.Sequential)]
    internal struct ImageInfoRecord
    {
        internal const int MaxSamples = 8;

        public double XResolution;
        public double YResolution;
        public int Width;
        public int Length;
        public int SamplesPerPixel;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = MaxSamples)]
        public int[] BitsPerSample;
        public int BitsPerPixel;
        public int Planar;
        public int PixelType;
        public int Compression;
        public int Reserved;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct StripRecord
    {
        public uint Compression;
        public uint BytesPerRow;
        public uint Columns;
        public uint Rows;
        public uint XOffset;
        public uint YOffset;
        public uint BytesWritten;
        public uint Reserved;
        // Into the library's buffer, valid until the next call that ends
        // the strip's turn: copied out at once, never handed on.
        public IntPtr Data;
    }
}
