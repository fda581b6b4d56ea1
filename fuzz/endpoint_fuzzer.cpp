// The UDP endpoint as the window drives it, with whatever texts its properties are given: set the
// properties, Connect, send, let the loop run (a name's lookup may or may not have answered by
// then), Close. Nothing may be left open afterwards. An address text that reads as IPv6 must read
// back the same from its shortest form.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "net/async_socket.h"
#include "platform/fake/fake_network.h"
#include "platform/fake/virtual_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tikla;
  FuzzedDataProvider in(data, size);
  VirtualLoop loop;
  loop.setErrorHandler([](const std::exception&) {});
  FakeNetwork net(loop);
  net.addHost("time.example", ip("10.0.0.5"));
  net.addHost("pool.example", {{ip("10.0.0.9"), 0}, ip6("2001:db8::5"), {ip("10.0.0.5"), 0}});
  const auto echo = [](const Datagram& request, PeerReply& reply) { reply.send(request.bytes, 5); };
  net.peer({ip("10.0.0.5"), 123}) = echo;
  net.peer(ip6("2001:db8::5", 123)) = echo;
  {
    TAsyncSocket socket(loop, net);
    const bool withErrorHandler = in.ConsumeBool();
    if (withErrorHandler) socket.OnError = [] {};
    socket.OnDataAvailable = [&socket](uint16_t) {
      uint8_t buffer[100];
      (void)socket.Receive(buffer, sizeof buffer);
    };
    int rounds = in.ConsumeIntegralInRange<int>(1, 3);
    while (rounds-- > 0) {
      try {
        socket.SetProto(in.ConsumeRandomLengthString(8));
        const std::string addr = in.ConsumeRandomLengthString(48);
        if (const auto v6 = ParseIpv6(addr)) {
          SocketAddress address;
          address.family = kIpv6;
          address.address6 = *v6;
          if (ParseIpv6(FormatAddress(address)) != v6) std::abort();
        }
        net.setLookupDelay("pool.example", in.ConsumeIntegralInRange<int64_t>(0, 40));
        socket.SetAddr(addr);
        socket.SetPort(in.ConsumeRandomLengthString(8));
        socket.SetLocalPort(in.ConsumeRandomLengthString(8));
        socket.SetLocalAddr(in.ConsumeRandomLengthString(20));
        socket.Connect();
        const auto payload = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 200));
        socket.Send(payload.data(), static_cast<int>(payload.size()));
      } catch (const ESocketException&) {
        // Without an error handler, errors are raised: that is how the endpoint reports them.
        if (withErrorHandler) std::abort();
      }
      loop.runFor(20);
      socket.Close();
      if (net.openSockets() != 0) std::abort();
    }
  }
  if (net.openSockets() != 0) std::abort();
  return 0;
}
