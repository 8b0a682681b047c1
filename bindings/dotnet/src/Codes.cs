// The C interface's codes and values (KorvaneC.h), under .NET names: each
// member is the header's name in Pascal case (KORVANE_CHECK_STATUS is
// Status.CheckStatus), which the tests check against the header.
namespace Korvane
{
    /// <summary>What a call of the library answered: a TWAIN return code
    /// of the source or the Data Source Manager, or the library's own.</summary>
    public enum Status
    {
        Success = 0,
        /// <summary>The condition code tells why.</summary>
        Failure = 1,
        /// <summary>A setting was taken, changed by the source.</summary>
        CheckStatus = 2,
        Cancel = 3,
        DsEvent = 4,
        NotDsEvent = 5,
        XferDone = 6,
        /// <summary>No (further) source or page, or no source of that name.</summary>
        EndOfList = 7,
        /// <summary>A value out of range (the library made no TWAIN call).</summary>
        BadArgument = 0x100,
        /// <summary>Called out of order, on another thread than the
        /// manager's, or on a page whose turn has passed.</summary>
        WrongState = 0x101,
        NoMemory = 0x102,
        /// <summary>The TWAIN Data Source Manager could not be loaded.</summary>
        NoManager = 0x103,
        /// <summary>A bounded wait ran out; the source is still enabled.</summary>
        TimedOut = 0x104,
    }

    /// <summary>ICAP_PIXELTYPE; a source may answer other TWAIN values too.</summary>
    public enum PixelType : ushort
    {
        Bw = 0,
        Gray = 1,
        Rgb = 2,
        Palette = 3,
    }

    /// <summary>Item types of <see cref="Source.GetCapability"/> and
    /// <see cref="Source.SetCapability"/>.</summary>
    public enum ItemType : ushort
    {
        Int8 = 0,
        Int16 = 1,
        Int32 = 2,
        UInt8 = 3,
        UInt16 = 4,
        UInt32 = 5,
        Bool = 6,
        /// <summary>Whole in the low 16 bits, Frac in the high 16.</summary>
        Fix32 = 7,
    }

    /// <summary>What duplex scanning a source can do.</summary>
    public enum Duplex : ushort
    {
        None = 0,
        OnePass = 1,
        TwoPass = 2,
    }
}
