// Every page in the feeder, in gray at 150 dpi, each into a PGM file.
using System;
using System.IO;
using System.Text;
using Korvane;

class ConsoleScan
{
    static int Main()
    {
        try
        {
            using (var twain = new Manager())                  // a hidden host window of its own
            using (Source source = twain.Open("Korvane Virtual Scanner"))
            {
                source.PixelType = PixelType.Gray;
                source.Resolution = new Resolution(150);
                source.TransferCount = Source.AllPages;
                int number = 0;
                foreach (Page page in source.Pages(timeout: TimeSpan.FromMinutes(1)))
                {
                    byte[] rows = page.Read();                 // or: foreach (Strip strip in page.Strips())
                    string name = string.Format("page-{0:D2}.pgm", ++number);
                    using (var file = File.Create(name))
                    {
                        byte[] header = Encoding.ASCII.GetBytes(
                            string.Format("P5\n{0} {1}\n255\n", page.Info.Width, page.Info.Length));
                        file.Write(header, 0, header.Length);
                        file.Write(rows, 0, rows.Length);
                    }
                    Console.WriteLine("{0}: {1} x {2}", name, page.Info.Width, page.Info.Length);
                }
            }
            return 0;
        }
        catch (KorvaneException e)
        {
            Console.Error.WriteLine("scan failed: {0} (status {1}, condition {2})", e.Message, e.Status, e.Condition);
            return 1;
        }
    }
}
