// The image about to be transferred.
using System;
using Korvane.Native;

namespace Korvane
{
    public sealed class ImageInfo
    {
        internal ImageInfo(ImageInfoRecord record)
        {
            XResolution = record.XResolution;
            YResolution = record.YResolution;
            Width = record.Width;
            Length = record.Length;
            SamplesPerPixel = record.SamplesPerPixel;
            BitsPerSample = Array.AsReadOnly((int[])record.BitsPerSample.Clone());
            BitsPerPixel = record.BitsPerPixel;
            Planar = record.Planar != 0;
            PixelType = (PixelType)record.PixelType;
            Compression = record.Compression;
        }

        public double XResolution { get; private set; }
        public double YResolution { get; private set; }
        /// <summary>Pixels; -1 when the source does not know yet.</summary>
        public int Width { get; private set; }
        /// <summary>Rows; -1 when the source does not know yet.</summary>
        public int Length { get; private set; }
        public int SamplesPerPixel { get; private set; }
        public System.Collections.ObjectModel.ReadOnlyCollection<int> BitsPerSample { get; private set; }
        public int BitsPerPixel { get; private set; }
        public bool Planar { get; private set; }
        public PixelType PixelType { get; private set; }
        /// <summary>TWAIN's ICAP_COMPRESSION value; 0 is none.</summary>
        public int Compression { get; private set; }

        /// <summary>Bytes of one row without padding.</summary>
        public long RowBytes
        {
            get { return ((long)Width * BitsPerPixel + 7) / 8; }
        }
    }
}
