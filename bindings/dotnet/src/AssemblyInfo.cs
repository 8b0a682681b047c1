using System;
using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Korvane for .NET")]
[assembly: AssemblyDescription("TWAIN image acquisition through Korvane's C interface")]
[assembly: AssemblyVersion("0.1.0.0")]
[assembly: CLSCompliant(false)]
// The declarations' tests read the P/Invoke layer itself.
[assembly: InternalsVisibleTo("Korvane.Net.Tests")]
