// The small values the settings take and give.
using System.Globalization;
using System.Runtime.InteropServices;

namespace Korvane
{
    /// <summary>The frame to scan, in the source's unit (inches unless
    /// ICAP_UNITS was changed). Laid out as the C interface's record.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Area
    {
        public double Left;
        public double Top;
        public double Right;
        public double Bottom;

        public Area(double left, double top, double right, double bottom)
        {
            Left = left;
            Top = top;
            Right = right;
            Bottom = bottom;
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "Area({0}, {1}, {2}, {3})", Left, Top, Right, Bottom);
        }
    }

    /// <summary>Dots per unit across (X) and down (Y).</summary>
    public struct Resolution
    {
        public readonly double X;
        public readonly double Y;

        public Resolution(double both) : this(both, both) { }

        public Resolution(double x, double y)
        {
            X = x;
            Y = y;
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "{0} x {1}", X, Y);
        }
    }

    /// <summary>Any capability's current value, as one item.</summary>
    public struct CapabilityValue
    {
        public readonly ItemType ItemType;
        /// <summary>Narrower items come sign-extended (Int8, Int16) or
        /// zero-extended; Fix32 as its 32 bits.</summary>
        public readonly uint Value;

        public CapabilityValue(ItemType itemType, uint value)
        {
            ItemType = itemType;
            Value = value;
        }
    }
}
