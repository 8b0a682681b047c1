// The open source of a manager: its settings and its pages.
using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;
using Korvane.Native;

namespace Korvane
{
    /// <summary>
    /// The source a manager has open; Dispose closes it. Settings are in
    /// the source's current unit (dots per inch, inches) unless ICAP_UNITS
    /// was changed. A setting the source takes but changes (TWAIN's
    /// CHECKSTATUS) is no failure: read it back to see what it took.
    /// </summary>
    public sealed class Source : IDisposable
    {
        /// <summary>The <see cref="TransferCount"/> of every page there is.</summary>
        public const int AllPages = -1;

        private readonly Manager manager;

        internal Source(Manager manager)
        {
            this.manager = manager;
        }

        /// <summary>Ends the page and disables the source first when needed.</summary>
        public void Dispose()
        {
            if (manager.Disposed)
            {
                return;
            }
            ManagerHandle handle = manager.Use();
            ++manager.Turn;
            manager.Check(NativeMethods.CloseSource(handle), "closing the source", Status.WrongState);
        }

        public string Name
        {
            get
            {
                var name = new StringBuilder(Library.NameSize);
                manager.Check(NativeMethods.SourceName(manager.Use(), name, Library.NameSize), "reading the name");
                return name.ToString();
            }
        }

        // ---- Settings -------------------------------------------------------

        public Resolution Resolution
        {
            get
            {
                double x, y;
                Check(NativeMethods.GetResolution(manager.Use(), out x, out y), "reading the resolution");
                return new Resolution(x, y);
            }
            set { Set(NativeMethods.SetResolution(manager.Use(), value.X, value.Y), "setting the resolution"); }
        }

        public PixelType PixelType
        {
            get
            {
                ushort value;
                Check(NativeMethods.GetPixelType(manager.Use(), out value), "reading the pixel type");
                return (PixelType)value;
            }
            set { Set(NativeMethods.SetPixelType(manager.Use(), (ushort)value), "setting the pixel type"); }
        }

        /// <summary>Bits per pixel (ICAP_BITDEPTH), 1 to 65535.</summary>
        public int BitDepth
        {
            get
            {
                ushort value;
                Check(NativeMethods.GetBitDepth(manager.Use(), out value), "reading the bit depth");
                return value;
            }
            set
            {
                if (value < 0 || value > ushort.MaxValue)
                {
                    throw new ArgumentOutOfRangeException("value", value, "a bit depth is 0 to 65535");
                }
                Set(NativeMethods.SetBitDepth(manager.Use(), (ushort)value), "setting the bit depth");
            }
        }

        public Area Area
        {
            get
            {
                Area area;
                Check(NativeMethods.GetArea(manager.Use(), out area), "reading the area");
                return area;
            }
            set { Set(NativeMethods.SetArea(manager.Use(), ref value), "setting the area"); }
        }

        /// <summary>-1000 to 1000; 0 is the source's neutral setting.</summary>
        public double Brightness
        {
            get
            {
                double value;
                Check(NativeMethods.GetBrightness(manager.Use(), out value), "reading the brightness");
                return value;
            }
            set { Set(NativeMethods.SetBrightness(manager.Use(), value), "setting the brightness"); }
        }

        /// <summary>-1000 to 1000; 0 is the source's neutral setting.</summary>
        public double Contrast
        {
            get
            {
                double value;
                Check(NativeMethods.GetContrast(manager.Use(), out value), "reading the contrast");
                return value;
            }
            set { Set(NativeMethods.SetContrast(manager.Use(), value), "setting the contrast"); }
        }

        /// <summary>Whether pages come from the document feeder.</summary>
        public bool FeederEnabled
        {
            get
            {
                int value;
                Check(NativeMethods.GetFeederEnabled(manager.Use(), out value), "reading whether the feeder is used");
                return value != 0;
            }
            set
            {
                Set(NativeMethods.SetFeederEnabled(manager.Use(), value ? 1 : 0), "choosing the feeder");
            }
        }

        /// <summary>Whether sheets remain in the feeder.</summary>
        public bool FeederLoaded
        {
            get
            {
                int value;
                Check(NativeMethods.GetFeederLoaded(manager.Use(), out value), "reading whether the feeder is loaded");
                return value != 0;
            }
        }

        /// <summary>What duplex scanning the source can do.</summary>
        public Duplex Duplex
        {
            get
            {
                ushort value;
                Check(NativeMethods.GetDuplex(manager.Use(), out value), "reading the duplex kind");
                return (Duplex)value;
            }
        }

        /// <summary>Whether both sides of each sheet are scanned.</summary>
        public bool DuplexEnabled
        {
            get
            {
                int value;
                Check(NativeMethods.GetDuplexEnabled(manager.Use(), out value), "reading whether duplex is on");
                return value != 0;
            }
            set
            {
                Set(NativeMethods.SetDuplexEnabled(manager.Use(), value ? 1 : 0), "switching duplex");
            }
        }

        /// <summary>The pages the host will take: 1 to 32767, or
        /// <see cref="AllPages"/>.</summary>
        public int TransferCount
        {
            get
            {
                int value;
                Check(NativeMethods.GetXferCount(manager.Use(), out value), "reading the transfer count");
                return value;
            }
            set { Set(NativeMethods.SetXferCount(manager.Use(), value), "setting the transfer count"); }
        }

        /// <summary>Any capability's current value, as one item.</summary>
        public CapabilityValue GetCapability(ushort capability)
        {
            ushort itemType;
            uint value;
            Check(NativeMethods.GetCapability(manager.Use(), capability, out itemType, out value),
                  "reading capability 0x" + capability.ToString("X4"));
            return new CapabilityValue((ItemType)itemType, value);
        }

        public void SetCapability(ushort capability, ItemType itemType, uint value)
        {
            Set(NativeMethods.SetCapability(manager.Use(), capability, (ushort)itemType, value),
                "setting capability 0x" + capability.ToString("X4"));
        }

        private void Check(int status, string operation)
        {
            manager.Check(status, operation);
        }

        private void Set(int status, string operation)
        {
            manager.Check(status, operation, Status.CheckStatus);
        }

        // ---- Acquiring ----------------------------------------------------

        /// <summary>
        /// Enables the source and gives each page it scans, the pages of a
        /// feeder batch one after another; the source is disabled again when
        /// the enumeration ends or is left. A page not read to its end is
        /// ended when the next is asked for; leaving the enumeration early
        /// discards the rest of the batch. A source whose user cancels gives
        /// no page. <paramref name="timeout"/> bounds the wait for the first
        /// page (null or <see cref="Timeout.InfiniteTimeSpan"/>: none): a
        /// KorvaneException with <see cref="Korvane.Status.TimedOut"/> when it
        /// passes.
        /// </summary>
        public IEnumerable<Page> Pages(bool showUI = false, TimeSpan? timeout = null)
        {
            // Checked now, not at the first MoveNext.
            uint? limit = timeout.HasValue ? Milliseconds(timeout.Value) : (uint?)null;
            manager.Use();
            return EnabledPages(showUI, limit);
        }

        // Whole milliseconds, never fewer than asked for.
        internal static uint Milliseconds(TimeSpan timeout)
        {
            const uint Infinite = 0xFFFFFFFF;
            if (timeout == Timeout.InfiniteTimeSpan)
            {
                return Infinite;
            }
            double milliseconds = Math.Ceiling(timeout.TotalMilliseconds);
            if (milliseconds < 0 || milliseconds >= Infinite)
            {
                throw new ArgumentOutOfRangeException(
                    "timeout", timeout, "a wait lasts 0 to 4294967294 ms, or Timeout.InfiniteTimeSpan");
            }
            return (uint)milliseconds;
        }

        private IEnumerable<Page> EnabledPages(bool showUI, uint? limit)
        {
            manager.Check(NativeMethods.Enable(manager.Use(), showUI ? 1 : 0), "enabling the source");
            Page page = null;
            bool left = false;
            try
            {
                const string Waiting = "waiting for the source";
                int waited = limit.HasValue ? NativeMethods.WaitReadyFor(manager.Use(), limit.Value)
                                            : NativeMethods.WaitReady(manager.Use());
                bool more = manager.Check(waited, Waiting, Status.Cancel) == Status.Success;
                while (more)
                {
                    page = new Page(manager);
                    left = true;
                    yield return page;
                    left = false;
                    if (page.Ended)
                    {
                        // The host ended it, and the batch with it.
                        yield break;
                    }
                    ++manager.Turn;
                    // Cancel: the source asked to be closed during the page.
                    more = manager.Check(NativeMethods.NextImage(manager.Use()), "taking the next page",
                                         Status.EndOfList, Status.Cancel) == Status.Success;
                }
            }
            finally
            {
                if (!manager.Disposed)
                {
                    if (left)
                    {
                        // Ends it and discards the rest of the batch.
                        page.End();
                    }
                    ManagerHandle handle = manager.Use();
                    ++manager.Turn;
                    manager.Check(NativeMethods.Disable(handle), "disabling the source", Status.WrongState);
                }
            }
        }
    }
}
