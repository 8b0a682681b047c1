// One feeder batch through the binding, as a host takes it, for the fault
// sweep: SweptBatch FOLDER writes each page's rows to FOLDER/page-N.raw.
// Exit 0: the batch is done; 4: a KorvaneException, named on stderr with
// its status and condition; 5: anything else thrown, which no failure of
// the library may cause.
using System;
using System.IO;
using Korvane;

static class SweptBatch
{
    static int Main(string[] args)
    {
        try
        {
            using (var twain = new Manager())
            using (Source source = twain.Open("Korvane Virtual Scanner"))
            {
                source.PixelType = PixelType.Gray;
                source.Resolution = new Resolution(50);
                source.TransferCount = Source.AllPages;
                int number = 0;
                // A lost event ends as the wait's limit, not as a hang.
                foreach (Page page in source.Pages(timeout: TimeSpan.FromSeconds(3)))
                {
                    byte[] rows = page.Read();
                    File.WriteAllBytes(Path.Combine(args[0], "page-" + ++number + ".raw"), rows);
                }
            }
            return 0;
        }
        catch (KorvaneException e)
        {
            Console.Error.WriteLine("korvane-dotnet: {0} [status {1}, condition {2}]", e.Message, e.Status,
                                    e.Condition.HasValue ? e.Condition.Value.ToString() : "none");
            return 4;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("korvane-dotnet: unexpected {0}", e);
            return 5;
        }
    }
}
