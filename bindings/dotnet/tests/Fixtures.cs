// What the binding's tests share: the virtual scanner's name, its settings
// for one test, and the chart a page of it must equal.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using Korvane;

namespace Korvane.Tests
{
    internal static class Scanner
    {
        internal const string Name = "Korvane Virtual Scanner";
        // Far beyond any page here; a lost event fails instead of hanging.
        internal static readonly TimeSpan PageWait = TimeSpan.FromSeconds(30);
        // A TWAIN 1.8 condition code the virtual scanner reports for a jam.
        internal const ushort PaperJam = 20;
        internal const ushort BadValue = 10;

        // A4 as the scanner renders it at 75 dpi.
        internal const int Width75 = 620;
        internal const int Length75 = 877;

        internal static Source OpenGray75(Manager twain)
        {
            Source source = twain.Open(Name);
            source.PixelType = PixelType.Gray;
            source.Resolution = new Resolution(75);
            return source;
        }

        internal static string Required(string variable)
        {
            string value = Environment.GetEnvironmentVariable(variable);
            if (string.IsNullOrEmpty(value))
            {
                throw new InvalidOperationException(variable + " is not set: run the tests through ctest");
            }
            return value;
        }
    }

    // The scanner reads KORVANE_VS_* when a source is opened: set for one
    // test, restored after it.
    internal sealed class ScannerSettings : IDisposable
    {
        private readonly string[] names;

        internal ScannerSettings(params string[] keysAndValues)
        {
            names = new string[keysAndValues.Length / 2];
            for (int i = 0; i < names.Length; ++i)
            {
                names[i] = "KORVANE_VS_" + keysAndValues[2 * i];
                Environment.SetEnvironmentVariable(names[i], keysAndValues[2 * i + 1]);
            }
        }

        public void Dispose()
        {
            foreach (string name in names)
            {
                Environment.SetEnvironmentVariable(name, null);
            }
        }
    }

    internal static class Chart
    {
        // The chart's rows as a memory transfer sends them, unpadded.
        internal static byte[] Rows(int width, int height, string mode, int page = 1)
        {
            string folder = Path.Combine(Path.GetTempPath(), "korvane-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                string path = Path.Combine(folder, "chart.pnm");
                var start = new ProcessStartInfo(Scanner.Required("KORVANE_CHART_PNM"),
                                                 string.Format("{0} {1} {2} {3} {4}", width, height, mode,
                                                               Quoted(path), page));
                start.UseShellExecute = false;
                using (Process chart = Process.Start(start))
                {
                    if (!chart.WaitForExit(60000) || chart.ExitCode != 0)
                    {
                        throw new InvalidOperationException("chart_pnm failed");
                    }
                }
                byte[] file = File.ReadAllBytes(path);
                // Header: kind, size, and for PGM/PPM the maximum value, each
                // on a line.
                int lines = mode == "bw" ? 2 : 3;
                int at = 0;
                for (int seen = 0; seen < lines; ++at)
                {
                    if (file[at] == (byte)'\n')
                    {
                        ++seen;
                    }
                }
                byte[] pixels = file.Skip(at).ToArray();
                // PBM's 1 is black; the chart's 0 is.
                return mode == "bw" ? pixels.Select(b => (byte)~b).ToArray() : pixels;
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }

        private static string Quoted(string path)
        {
            return "\"" + path.Replace("\\", "\\\\").Replace("\"", "\\\"") + "\"";
        }
    }
}
