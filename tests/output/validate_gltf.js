// Validates .gltf and .glb files with the Khronos glTF validator and prints
// their issues, each line after the file's name when there are several.
// Exit status 0 when no report has errors or warnings.
//   node validate_gltf.js VALIDATOR_PACKAGE_DIR FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2]));
const files = process.argv.slice(3);

function validate(file) {
    const folder = path.dirname(file);
    return validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 100,
        externalResourceFunction: (uri) => new Promise((resolve, reject) => {
            fs.readFile(path.join(folder, decodeURIComponent(uri)), (error, data) => {
                if (error) reject(error.toString()); else resolve(new Uint8Array(data));
            });
        }),
    });
}

(async () => {
    let clean = true;
    for (const file of files) {
        const prefix = files.length > 1 ? `${file}: ` : '';
        try {
            const issues = (await validate(file)).issues;
            for (const message of issues.messages) {
                console.log(`${prefix}${message.severity} ${message.code} ${message.pointer || ''} ${message.message}`);
            }
            console.log(`${prefix}errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos}`);
            clean = clean && issues.numErrors === 0 && issues.numWarnings === 0;
        } catch (error) {
            console.log(`${prefix}validator failed: ${error}`);
            process.exit(2);
        }
    }
    process.exit(clean ? 0 : 1);
})();
