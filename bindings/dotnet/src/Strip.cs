// One strip of a page, copied out of the library's buffer.
using System;
using System.Runtime.InteropServices;
using Korvane.Native;

namespace Korvane
{
    public sealed class Strip
    {
        internal Strip(StripRecord record)
        {
            Compression = (int)record.Compression;
            BytesPerRow = (int)record.BytesPerRow;
            Columns = (int)record.Columns;
            Rows = (int)record.Rows;
            XOffset = (int)record.XOffset;
            YOffset = (int)record.YOffset;
            Data = new byte[record.BytesWritten];
            if (record.BytesWritten != 0)
            {
                Marshal.Copy(record.Data, Data, 0, Data.Length);
            }
        }

        public int Compression { get; private set; }
        public int BytesPerRow { get; private set; }
        public int Columns { get; private set; }
        /// <summary>Rows of <see cref="BytesPerRow"/> bytes, the first at
        /// image row <see cref="YOffset"/>.</summary>
        public int Rows { get; private set; }
        public int XOffset { get; private set; }
        public int YOffset { get; private set; }
        /// <summary>The strip's bytes, the host's own copy.</summary>
        public byte[] Data { get; private set; }

        /// <summary>The rows that <see cref="Data"/> holds whole: a source may
        /// claim more rows than it wrote.</summary>
        public int WholeRows
        {
            get { return BytesPerRow == 0 ? 0 : Math.Min(Rows, Data.Length / BytesPerRow); }
        }

        public override string ToString()
        {
            return string.Format("Strip(rows {0}-{1}, {2} bytes)", YOffset, YOffset + Rows, Data.Length);
        }
    }
}
