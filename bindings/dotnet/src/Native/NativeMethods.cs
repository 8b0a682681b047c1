// The C interface (KorvaneC.h) as P/Invoke declarations, one for each of
// its functions, in the header's order. Winapi is the platform's own
// convention: __stdcall for 32-bit Windows processes, which is what the
// header's KORVANE_CALL is there, and the one C convention everywhere else
// (64-bit Windows, Linux). The library is Korvane.dll on Windows (found
// beside the host program first) and libKorvane.so elsewhere.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Korvane.Native
{
    internal static class NativeMethods
    {
        internal const string Library = "Korvane";
        private const CallingConvention Call = CallingConvention.Winapi;

        // Product names cross as the platform's ANSI text; a character it
        // cannot hold fails rather than being replaced by a look-alike.
        private const CharSet Text = CharSet.Ansi;

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_version")]
        internal static extern int Version(out uint major, out uint minor, out uint patch);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_status_text")]
        internal static extern int StatusText(int status, out IntPtr text);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_condition_text")]
        internal static extern int ConditionText(ushort condition, out IntPtr text);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_host_window_create", CharSet = Text,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        internal static extern int HostWindowCreate(string title, out HostWindowHandle window);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_host_window_destroy")]
        internal static extern int HostWindowDestroy(IntPtr window);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_manager_create")]
        internal static extern int ManagerCreate(IntPtr hostWindow, out ManagerHandle manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_manager_destroy")]
        internal static extern int ManagerDestroy(IntPtr manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_condition_code")]
        internal static extern int ConditionCode(ManagerHandle manager, out ushort condition);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_list_sources")]
        internal static extern int ListSources(ManagerHandle manager, out SourceListHandle list);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_source_list_count")]
        internal static extern int SourceListCount(SourceListHandle list, out uint count);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_source_list_name")]
        internal static extern int SourceListName(SourceListHandle list, uint index, out IntPtr name);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_source_list_release")]
        internal static extern int SourceListRelease(IntPtr list);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_default_source", CharSet = Text,
                   BestFitMapping = false)]
        internal static extern int DefaultSource(ManagerHandle manager, StringBuilder name, uint size);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_open_source", CharSet = Text,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        internal static extern int OpenSource(ManagerHandle manager, string productName);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_choose_source")]
        internal static extern int ChooseSource(ManagerHandle manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_source_name", CharSet = Text,
                   BestFitMapping = false)]
        internal static extern int SourceName(ManagerHandle manager, StringBuilder name, uint size);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_close_source")]
        internal static extern int CloseSource(ManagerHandle manager);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_resolution")]
        internal static extern int GetResolution(ManagerHandle manager, out double x, out double y);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_resolution")]
        internal static extern int SetResolution(ManagerHandle manager, double x, double y);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_pixel_type")]
        internal static extern int GetPixelType(ManagerHandle manager, out ushort pixelType);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_pixel_type")]
        internal static extern int SetPixelType(ManagerHandle manager, ushort pixelType);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_bit_depth")]
        internal static extern int GetBitDepth(ManagerHandle manager, out ushort bits);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_bit_depth")]
        internal static extern int SetBitDepth(ManagerHandle manager, ushort bits);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_area")]
        internal static extern int GetArea(ManagerHandle manager, out Area area);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_area")]
        internal static extern int SetArea(ManagerHandle manager, ref Area area);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_brightness")]
        internal static extern int GetBrightness(ManagerHandle manager, out double value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_brightness")]
        internal static extern int SetBrightness(ManagerHandle manager, double value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_contrast")]
        internal static extern int GetContrast(ManagerHandle manager, out double value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_contrast")]
        internal static extern int SetContrast(ManagerHandle manager, double value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_capability")]
        internal static extern int GetCapability(ManagerHandle manager, ushort capability, out ushort itemType,
                                                 out uint value);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_capability")]
        internal static extern int SetCapability(ManagerHandle manager, ushort capability, ushort itemType,
                                                 uint value);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_enable")]
        internal static extern int Enable(ManagerHandle manager, int showUI);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_wait_ready")]
        internal static extern int WaitReady(ManagerHandle manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_disable")]
        internal static extern int Disable(ManagerHandle manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_image_info")]
        internal static extern int GetImageInfo(ManagerHandle manager, out ImageInfoRecord info);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_start_image")]
        internal static extern int StartImage(ManagerHandle manager);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_read_strip")]
        internal static extern int ReadStrip(ManagerHandle manager, out StripRecord strip);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_end_image")]
        internal static extern int EndImage(ManagerHandle manager);

        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_feeder_enabled")]
        internal static extern int GetFeederEnabled(ManagerHandle manager, out int enabled);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_feeder_enabled")]
        internal static extern int SetFeederEnabled(ManagerHandle manager, int enabled);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_feeder_loaded")]
        internal static extern int GetFeederLoaded(ManagerHandle manager, out int loaded);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_duplex")]
        internal static extern int GetDuplex(ManagerHandle manager, out ushort duplex);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_duplex_enabled")]
        internal static extern int GetDuplexEnabled(ManagerHandle manager, out int enabled);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_duplex_enabled")]
        internal static extern int SetDuplexEnabled(ManagerHandle manager, int enabled);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_get_xfer_count")]
        internal static extern int GetXferCount(ManagerHandle manager, out int count);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_set_xfer_count")]
        internal static extern int SetXferCount(ManagerHandle manager, int count);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_wait_ready_for")]
        internal static extern int WaitReadyFor(ManagerHandle manager, uint milliseconds);
        [DllImport(Library, CallingConvention = Call, EntryPoint = "korvane_next_image")]
        internal static extern int NextImage(ManagerHandle manager);
    }
}
