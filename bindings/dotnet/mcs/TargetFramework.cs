// What the mcs build targets, said in the assembly itself: Mono's 4.5
// profile, so .NET Framework 4.5 or later (and Mono). The SDK-style project
// writes its own attribute for each framework it builds.
[assembly: System.Runtime.Versioning.TargetFramework(".NETFramework,Version=v4.5",
                                                     FrameworkDisplayName = ".NET Framework 4.5")]
