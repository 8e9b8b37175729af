/*
 * Builds the line in two steps: the constructor sets up the codec, whose opening negotiation is
 * queued at once, and begin() then makes the connection.
 */
#include "lines/telnet_line.h"

namespace pc {

std::unique_ptr<TelnetLine> TelnetLine::connect(const std::string& host, const std::string& port,
                                                const SpeedOptions& speed)
{
    std::unique_ptr<TelnetLine> line(new TelnetLine(host, port, speed));
    line->begin();
    return line;
}

TelnetLine::TelnetLine(const std::string& host, const std::string& port, const SpeedOptions& speed)
    : TcpLine(host, port), telnet_(speak(std::make_unique<TelnetCodec>(codec_link(), speed)))
{
}

}  // namespace pc
