return {broken: (}
---
