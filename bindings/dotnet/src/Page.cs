// A page ready to be transferred, for its turn only.
using System;
using System.Collections.Generic;
using System.IO;
using Korvane.Native;

namespace Korvane
{
    /// <summary>
    /// A page that <see cref="Source.Pages"/> gave. It can be read while it
    /// is the page at hand: once the enumeration has moved on (or the
    /// source was disabled or closed) its strips are gone, and reading it
    /// throws a KorvaneException with <see cref="Korvane.Status.WrongState"/>
    /// rather than give another page's data.
    /// </summary>
    public sealed class Page
    {
        private readonly Manager manager;
        private readonly int turn;
        private bool started;
        private bool ended;

        internal Page(Manager manager)
        {
            this.manager = manager;
            turn = manager.Turn;
            ImageInfoRecord record;
            manager.Check(NativeMethods.GetImageInfo(manager.Use(), out record), "reading the image info");
            Info = new ImageInfo(record);
        }

        public ImageInfo Info { get; private set; }

        internal bool Ended
        {
            get { return ended; }
        }

        /// <summary>The page's strips in order, each its own copy. A page
        /// is transferred once.</summary>
        public IEnumerable<Strip> Strips()
        {
            RefuseStale("transferring the page");
            if (started)
            {
                throw new KorvaneException("transferring the page a second time", Status.WrongState, null);
            }
            manager.Check(NativeMethods.StartImage(manager.Use()), "starting the transfer");
            started = true;
            return Transfer();
        }

        private IEnumerable<Strip> Transfer()
        {
            while (true)
            {
                RefuseStale("transferring the page");
                StripRecord record;
                Status status = manager.Check(NativeMethods.ReadStrip(manager.Use(), out record),
                                              "transferring the page", Status.XferDone);
                // A compressed strip's rows may be unknown (0 or
                // TWON_DONTCARE32): its bytes are what counts.
                bool compressed = record.Compression != 0 && record.Compression != 0xFFFF;
                if (record.Rows != 0 || (compressed && record.BytesWritten != 0))
                {
                    yield return new Strip(record);
                }
                if (status == Status.XferDone)
                {
                    yield break;
                }
            }
        }

        /// <summary>The whole page, uncompressed: its rows without padding,
        /// top to bottom.</summary>
        public byte[] Read()
        {
            if (Info.Compression != 0)
            {
                throw new NotSupportedException("Read() takes uncompressed pages; use Strips()");
            }
            var image = new MemoryStream();
            foreach (Strip strip in Strips())
            {
                long rowBytes = Info.Width >= 0 ? Info.RowBytes : ((long)strip.Columns * Info.BitsPerPixel + 7) / 8;
                if (strip.YOffset * rowBytes != image.Length || rowBytes > strip.BytesPerRow)
                {
                    throw new KorvaneException("reading the page: a strip out of place at row " + strip.YOffset,
                                               Status.Failure, null);
                }
                for (int row = 0; row < strip.WholeRows; ++row)
                {
                    image.Write(strip.Data, row * strip.BytesPerRow, (int)rowBytes);
                }
            }
            return image.ToArray();
        }

        /// <summary>Ends the page and discards the rest of the batch (done
        /// when an enumeration of pages is left early).</summary>
        public void End()
        {
            if (ended || turn != manager.Turn || manager.Disposed)
            {
                return;
            }
            ManagerHandle handle = manager.Use();
            ended = true;
            ++manager.Turn;
            manager.Check(NativeMethods.EndImage(handle), "ending the page", Status.WrongState);
        }

        private void RefuseStale(string operation)
        {
            if (turn != manager.Turn || ended)
            {
                throw new KorvaneException(operation + ": its turn has passed", Status.WrongState, null);
            }
        }
    }
}
