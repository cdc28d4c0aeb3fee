// Videos for the MPEG benchmarks, made with the ffmpeg command line: 640x360
// at 25 fps, an intra frame every 12, two B-frames between references. And
// ffmpeg's own time to decode one to RGBA on one thread, to compare with.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string bench_video_path(int seconds) {
  return "/tmp/vantrel_mpeg_bench_" + std::to_string(seconds) + "s.mpg";
}

// The file's bytes; empty when ffmpeg failed.
inline std::vector<uint8_t> bench_video(int seconds) {
  std::string path = bench_video_path(seconds);
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=25:d=" + std::to_string(seconds) +
                    " -c:v mpeg1video -b:v 1500k -g 12 -bf 2 -f mpeg " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ffmpeg's processing time (its -benchmark rtime) for the file, best of
// three; 0 when it could not be run.
inline double ffmpeg_decode_seconds(const std::string &path) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    std::string cmd = "ffmpeg -hide_banner -nostats -benchmark -threads 1 -i " + path +
                      " -an -pix_fmt rgba -f null - 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[256];
    while (fgets(line, sizeof line, p)) {
      double u, s, r;
      if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &u, &s, &r) == 3 && r < best) best = r;
    }
    pclose(p);
  }
  return best < 1e9 ? best : 0;
}
